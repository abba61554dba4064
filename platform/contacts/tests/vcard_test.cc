/*
 * Tests the vCard reader through describe_all, which flattens each card into "--" followed by one
 * compact line per property. The cases cover 3.0 folding and parameters, 2.1 bare types with
 * quoted-printable and charsets, and 4.0 caret escapes. They also cover mixed line endings, nested
 * and unclosed cards, text escapes and structured values, and UTF-8 repair.
 */
#include "platform/contacts/vcard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavlin_platform::contacts {
namespace {

using ::testing::ElementsAre;

// "group|NAME|PARAM=a,b;PARAM2=c|value" for compact comparisons.
std::string describe(const VCardProperty& p) {
  // Fields are joined with '|', parameters with ';' and values with ','. A value that itself
  // contains these characters therefore reads ambiguously, which the tests accept.
  std::string text = p.group + "|" + p.name + "|";
  for (size_t i = 0; i < p.parameters.size(); ++i) {
    if (i > 0) text += ";";
    text += p.parameters[i].name + "=";
    for (size_t j = 0; j < p.parameters[i].values.size(); ++j) {
      if (j > 0) text += ",";
      text += p.parameters[i].values[j];
    }
  }
  return text + "|" + p.value;
}

std::vector<std::string> describe_all(std::string_view text) {
  std::vector<std::string> out;
  for (const VCard& card : parse_vcards(text)) {
    // A "--" marks the start of each card, so the expected lists also show where cards split.
    out.push_back("--");
    for (const VCardProperty& p : card.properties) out.push_back(describe(p));
  }
  return out;
}

TEST(VCardTest, Version3FoldingGroupsAndParameters) {
  const std::string text =
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Nordmann;Ola;;;\r\n"
      "NOTE:This line is fol\r\n"
      " ded twice, once with a \r\n"
      "\ttab\r\n"
      "item1.TEL;type=CELL;type=VOICE;type=pref:+47 912 34 567\r\n"
      "item1.X-ABLabel:_$!<Mobile>!$_\r\n"
      "EMAIL;TYPE=\"INTERNET,HOME\";X-NOTE=\"a;b:c\":ola@example.no\r\n"
      "END:VCARD\r\n";
  // A folded line loses only its one leading space or tab, so the space before the fold is kept.
  // Lower-case "type" becomes TYPE while its values keep their case. The quoted X-NOTE keeps its
  // ';' and ':'.
  EXPECT_THAT(describe_all(text),
              ElementsAre("--", "|VERSION||3.0", "|N||Nordmann;Ola;;;",
                          "|NOTE||This line is folded twice, once with a tab",
                          "item1|TEL|TYPE=CELL;TYPE=VOICE;TYPE=pref|+47 912 34 567",
                          "item1|X-ABLABEL||_$!<Mobile>!$_",
                          "|EMAIL|TYPE=INTERNET,HOME;X-NOTE=a;b:c|ola@example.no"));
}

TEST(VCardTest, Version21BareTypesAndQuotedPrintable) {
  const std::string text =
      "BEGIN:VCARD\r\n"
      "VERSION:2.1\r\n"
      "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=F8ller;Bj=F8rn\r\n"
      "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Line one=0D=0A=\r\n"
      "line two =C3=A6=\r\n"
      "=C3=B8\r\n"
      "TEL;WORK;FAX:22 33 44 55\r\n"
      "ORG;QUOTED-PRINTABLE:Caf=E9 =3D good\r\n"
      "END:VCARD\r\n";
  // Bare WORK and FAX become TYPE parameters, and a bare QUOTED-PRINTABLE becomes ENCODING. The
  // NOTE's soft breaks join three physical lines before its UTF-8 bytes are decoded.
  EXPECT_THAT(describe_all(text),
              ElementsAre("--", "|VERSION||2.1",
                          "|N|CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE|Møller;Bjørn",
                          "|NOTE|ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8|Line one\r\nline two æø",
                          "|TEL|TYPE=WORK;TYPE=FAX|22 33 44 55",
                          // Without a charset the bytes are not UTF-8: replaced, not passed on.
                          "|ORG|ENCODING=QUOTED-PRINTABLE|Caf\xEF\xBF\xBD = good"));
  // A soft break with nothing after it ends the value.
  EXPECT_THAT(describe_all("BEGIN:VCARD\r\nNOTE;QUOTED-PRINTABLE:soft=3D=\r\n"),
              ElementsAre("--", "|NOTE|ENCODING=QUOTED-PRINTABLE|soft="));
}

TEST(VCardTest, Version40ValuesAndCaretEscapes) {
  const std::string text =
      "BEGIN:VCARD\n"
      "VERSION:4.0\n"
      "FN:Kari\n"
      "TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+47-400-00-000\n"
      "ADR;LABEL=\"Street 1^nOslo ^'Norway^' ^^\":;;Street 1;Oslo;;;Norway\n"
      "END:VCARD\n";
  // LF-only endings work. The quoted TYPE list splits into two values, and in LABEL ^n, ^' and ^^
  // become a line break, a double quote and a caret.
  EXPECT_THAT(describe_all(text),
              ElementsAre("--", "|VERSION||4.0", "|FN||Kari",
                          "|TEL|VALUE=uri;TYPE=cell,voice;PREF=1|tel:+47-400-00-000",
                          "|ADR|LABEL=Street 1\nOslo \"Norway\" ^|;;Street 1;Oslo;;;Norway"));
}

TEST(VCardTest, CardsLineEndingsAndNesting) {
  // Two cards with CR-only endings, an embedded 2.1 AGENT card that is not a
  // contact of its own, text between cards, and a last card never closed.
  const std::string text =
      "BEGIN:VCARD\rFN:One\rAGENT:\rBEGIN:VCARD\rFN:Agent\rEND:VCARD\rEND:VCARD\r"
      "stray text without a colon\r\n"
      "X-OUTSIDE:ignored\n"
      "begin:vcard\nfn:Two\nend:vcard\n"
      "BEGIN:VCARD\nFN:Three\n";
  // AGENT keeps its empty value, but the nested card's FN is dropped. The stray line and X-OUTSIDE
  // fall outside any card, and lower-case BEGIN and END still delimit a card.
  EXPECT_THAT(describe_all(text),
              ElementsAre("--", "|FN||One", "|AGENT||", "--", "|FN||Two", "--", "|FN||Three"));
  EXPECT_TRUE(parse_vcards("").empty());
  // END lines with no open card never produce a card.
  EXPECT_TRUE(parse_vcards("END:VCARD\r\nEND:VCARD\r\n").empty());
}

TEST(VCardTest, TextEscapesAndStructuredValues) {
  // Any escaped character becomes itself, and \n and \N become a line break. A lone trailing
  // backslash stays.
  EXPECT_EQ(unescape_text("a\\,b\\;c\\\\d\\ne\\Nf\\:g"), "a,b;c\\d\ne\nf:g");
  EXPECT_EQ(unescape_text("trailing\\"), "trailing\\");
  EXPECT_THAT(split_value("Doe;John\\;Jr;;Dr.", ';'), ElementsAre("Doe", "John;Jr", "", "Dr."));
  // An empty value still yields one empty part.
  EXPECT_THAT(split_value("", ';'), ElementsAre(""));
  EXPECT_THAT(split_value("a\\,b,c", ','), ElementsAre("a,b", "c"));
  EXPECT_THAT(split_value("ends\\", ';'), ElementsAre("ends\\"));
}

TEST(VCardTest, InvalidUtf8IsReplaced) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"æøå 😀", "æøå 😀"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"a\xF5z", "a\xEF\xBF\xBDz"},
  };
  // Each of the expected outputs replaces every offending byte on its own; the overlong pair and
  // the surrogate triple yield one replacement per byte.
  for (const Case& c : cases) EXPECT_EQ(to_valid_utf8(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace tavlin_platform::contacts
