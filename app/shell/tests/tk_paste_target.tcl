# "Another program" for the end-to-end tests, in Tk: a text box titled "Tk paste target"
# that writes its whole text, as UTF-8, to the file named by its argument after each change.
set out [lindex $argv 0]
wm title . "Tk paste target"
text .text -width 40 -height 5
pack .text
focus .text
bind .text <<Modified>> {
  set file [open $out w]
  fconfigure $file -encoding utf-8
  puts -nonewline $file [.text get 1.0 end-1c]
  close $file
  .text edit modified 0
}
