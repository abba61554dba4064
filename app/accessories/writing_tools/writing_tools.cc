/*
 * Drives the overlay's state machine: the `open_*` methods set the target and state and take
 * focus; `run` sends a request through `request` and spawns `receive_answer`, which feeds each
 * reply, through a weak handle, to `take_reply` or, for a check, to `take_check`. `confirm` and
 * `cancel` close the overlay and emit Apply or Dismiss, and `render` draws a title, body and hint
 * for the current state and binds the four actions in the "WritingTools" key context. The variant
 * `state_` is the single record of what is shown, and `answer_task_` and `check_task_` hold the
 * spawned loops.
 */
#include "app/accessories/writing_tools/writing_tools.h"

#include <utility>

#include "app/hotkeys/hotkey_label.h"
#include "core/theme/theme.h"
#include "ui/window.h"

namespace tavlin::accessories::writing_tools {

using State = WritingToolsState;

// Example: Apply{start 2, end 5, input "old"} on "# old tail" compares `substr(2, 3)`, which is
// "old", so it applies.
bool still_applies(const WritingToolsEvent::Apply& apply, std::string_view open_note,
                   std::string_view note_text) {
  if (apply.note != open_note) return false;
  // These checks come first, so `substr` never gets a start past the text or a wrapped length.
  if (apply.start > apply.end || apply.end > note_text.size()) return false;
  return note_text.substr(apply.start, apply.end - apply.start) == apply.input;
}

// Only '\n' is stripped, so '\r' and spaces stay. Example: answer "y\r\n" with input "x\r\n"
// becomes "y\r", then "y\r\n".
std::string answer_for(std::string_view answer, std::string_view input) {
  std::string text(answer);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (!input.empty() && input.back() == '\n') text += '\n';
  return text;
}

WritingTools::WritingTools()
    : request([](ui::App& app, ai::AiTask task, std::string_view text) {
        return ai::request(app, task, text);
      }) {}

// Replaces target and state and drops any pending check, but leaves `answer_task_` alone. An
// earlier tool's replies can therefore still arrive: an Error from it becomes a message, while its
// text is ignored unless an Answer is showing.
void WritingTools::open(Target target, WritingToolsState state, ui::Window& window,
                        ui::Context<WritingTools>& cx) {
  target_ = std::move(target);
  state_ = std::move(state);
  check_task_.reset();
  focus_.focus(window);
  cx.notify();
}

void WritingTools::open_menu(Target target, ui::Window& window, ui::Context<WritingTools>& cx) {
  open(std::move(target), {State::Menu{0}}, window, cx);
}

void WritingTools::open_message(Target target, std::string message, ui::Window& window,
                                ui::Context<WritingTools>& cx) {
  open(std::move(target), {State::Message{std::move(message)}}, window, cx);
}

void WritingTools::open_problem(Target target, std::string problem, ui::Window& window,
                                ui::Context<WritingTools>& cx) {
  open(std::move(target), {State::Message{std::move(problem)}}, window, cx);
  // The problem may be gone by now (the model server was started meanwhile): ask again,
  // so the tools are not locked out until some other request happens to succeed.
  auto replies = request(cx.app(), ai::AiTask::Check, "");
  // With `check` true, its replies go to `take_check`, which acts only while a Message is shown.
  check_task_ = cx.spawn(receive_answer(cx.app(), cx.weak_entity(), std::move(replies), true));
}

// Rows past 4 are ignored. The empty answer makes `render` show "Thinking…" until the first reply
// comes. Assigning `answer_task_` replaces any loop held from an earlier run.
void WritingTools::run(size_t row, ui::Context<WritingTools>& cx) {
  if (row >= TOOLS.size()) return;
  state_ = {State::Answer{std::string(TOOLS[row].label), "", false}};
  check_task_.reset();
  answer_scroll_.set_offset(0);
  auto replies = request(cx.app(), TOOLS[row].task, target_.input);
  answer_task_ = cx.spawn(receive_answer(cx.app(), cx.weak_entity(), std::move(replies), false));
  cx.notify();
}

// Closed makes `render` return an empty div. Each call emits exactly one Dismiss.
void WritingTools::cancel(ui::Context<WritingTools>& cx) {
  state_ = {State::Closed{}};
  answer_task_.reset();
  check_task_.reset();
  cx.emit(WritingToolsEvent{WritingToolsEvent::Dismiss{}});
  cx.notify();
}

// The loop holds only a weak handle and ends when `recv` yields nothing or the overlay is gone.
// `note_reply` runs on every reply, even ones the state then ignores.
ui::Task<void> WritingTools::receive_answer(ui::App& app, ui::WeakEntity<WritingTools> self,
                                            ui::Receiver<ai::AiReply> replies, bool check) {
  for (;;) {
    auto next = replies.recv();
    std::optional<ai::AiReply> reply = co_await next;
    if (!reply || !self.alive()) co_return;
    ai::note_reply(app, *reply);
    bool alive = self.update(app, [&](WritingTools& tools, ui::Context<WritingTools>& cx) {
      if (check) {
        tools.take_check(*reply);
      } else {
        tools.take_reply(*reply);
      }
      cx.notify();
    });
    if (!alive) co_return;
  }
}

// Error turns any state into a Message. Text and Done only update a showing Answer, replacing its
// text with the reply's full text so far.
void WritingTools::take_reply(const ai::AiReply& reply) {
  if (reply.kind == ai::AiReply::Kind::Error) {
    state_ = {State::Message{reply.text}};
    return;
  }
  auto* answer = std::get_if<State::Answer>(&state_.value);
  if (!answer) return;
  answer->text = reply.text;
  answer->done = reply.kind == ai::AiReply::Kind::Done;
}

void WritingTools::take_check(const ai::AiReply& reply) {
  // Only while the problem is still what the overlay shows.
  auto* message = std::get_if<State::Message>(&state_.value);
  if (!message) return;
  if (reply.kind == ai::AiReply::Kind::Done) {
    state_ = {State::Menu{0}};
  } else if (reply.kind == ai::AiReply::Kind::Error) {
    message->text = reply.text;
  }
}

void WritingTools::select_previous(const tavlin::writing_tools::Up&, ui::Window&,
                                   ui::Context<WritingTools>& cx) {
  // Selection stays within 0..4, and the overlay redraws only when it actually moves.
  if (auto* menu = std::get_if<State::Menu>(&state_.value); menu && menu->selected > 0) {
    --menu->selected;
    cx.notify();
  }
}

void WritingTools::select_next(const tavlin::writing_tools::Down&, ui::Window&,
                               ui::Context<WritingTools>& cx) {
  if (auto* menu = std::get_if<State::Menu>(&state_.value);
      menu && menu->selected + 1 < TOOLS.size()) {
    ++menu->selected;
    cx.notify();
  }
}

// In the menu, Enter runs the selected row. An answer is applied only once it is done, and a
// message closes.
void WritingTools::confirm(const tavlin::writing_tools::Confirm&, ui::Window&,
                           ui::Context<WritingTools>& cx) {
  if (auto* menu = std::get_if<State::Menu>(&state_.value)) {
    run(menu->selected, cx);
  } else if (auto* answer = std::get_if<State::Answer>(&state_.value)) {
    if (!answer->done) return;
    // `answer` points into `state_` and dies when Closed is assigned, so the text is built first.
    // `target_` survives the close and fills in the Apply.
    std::string text = answer_for(answer->text, target_.input);
    state_ = {State::Closed{}};
    answer_task_.reset();
    cx.emit(WritingToolsEvent{WritingToolsEvent::Apply{std::move(text), target_.start, target_.end,
                                                       target_.note, target_.input}});
    cx.notify();
  } else if (state_.is<State::Message>()) {
    cancel(cx);
  }
}

void WritingTools::on_cancel(const tavlin::writing_tools::Cancel&, ui::Window&,
                             ui::Context<WritingTools>& cx) {
  cancel(cx);
}

// Called only while the menu shows, because `std::get` on any other state throws. The "tool<row>"
// id is what clicks find; a click runs its row whatever the selection is.
ui::Element WritingTools::render_tool_row(size_t row, ui::Context<WritingTools>& cx) {
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  auto selected = std::get<State::Menu>(state_.value).selected;
  auto element =
      ui::div()
          .id("tool" + std::to_string(row))
          .px(8)
          .py(4)
          .rounded(6)
          .text_size(13)
          .on_click(cx.handler([row](WritingTools& tools, const ui::ClickEvent&, ui::Window&,
                                     ui::Context<WritingTools>& cx) { tools.run(row, cx); }))
          .child(std::string(TOOLS[row].label));
  if (row == selected) {
    element.bg(theme.selection);
  } else {
    element.hover({.background = theme.surface});
  }
  return element;
}

// Closed draws nothing. The key context and tracked focus route up, down, enter and escape to the
// four listeners. The background falls back to `surface` when the theme has none.
ui::Element WritingTools::render(ui::Window&, ui::Context<WritingTools>& cx) {
  if (!open()) return ui::div();
  using ai::kModelTitle;
  using hotkeys::keystroke_label;
  const auto& theme = tavlin_core::theme::global_theme(cx.app());
  std::string title, hint;
  ui::Element body;
  if (state_.is<State::Menu>()) {
    title = std::string(kModelTitle) + " \u00b7 " +
            (target_.whole_note ? "the whole note" : "the selection");
    auto rows = ui::div().flex_col().gap(2);
    for (size_t row = 0; row < TOOLS.size(); ++row) rows.child(render_tool_row(row, cx));
    body = rows;
    hint = keystroke_label("up") + keystroke_label("down") + " pick \u00b7 " +
           keystroke_label("enter") + " runs \u00b7 " + keystroke_label("escape") + " closes";
  } else if (auto* answer = std::get_if<State::Answer>(&state_.value)) {
    title = answer->label;
    body = ui::div()
               .id("answer")
               .max_h(190)
               .overflow_y_scroll()
               .track_scroll(answer_scroll_)
               .child(answer->text.empty() ? std::string("Thinking\u2026") : answer->text);
    // On two rows: the overlay is narrower than the two hints.
    hint = answer->done
               ? keystroke_label("enter") + " puts it in place (" + keystroke_label("cmd-z") +
                     " undoes)\n" + keystroke_label("escape") + " keeps your text"
               : keystroke_label("escape") + " stops";
  } else if (auto* message = std::get_if<State::Message>(&state_.value)) {
    title = std::string(kModelTitle);
    body = ui::div().child(message->text);
    hint = keystroke_label("escape") + " closes";
  }
  return ui::div()
      .key_context("WritingTools")
      .track_focus(focus_)
      .on_action<tavlin::writing_tools::Up>(cx.listener(&WritingTools::select_previous))
      .on_action<tavlin::writing_tools::Down>(cx.listener(&WritingTools::select_next))
      .on_action<tavlin::writing_tools::Confirm>(cx.listener(&WritingTools::confirm))
      .on_action<tavlin::writing_tools::Cancel>(cx.listener(&WritingTools::on_cancel))
      .flex_col()
      .gap(8)
      .p(12)
      .rounded(10)
      .border(1)
      .border_color(theme.border)
      .bg(theme.background.value_or(theme.surface))
      .text_color(theme.text)
      .child(ui::div().font_weight(600).child(title))
      .child(body)
      .child(ui::div().text_color(theme.muted).text_size(11).child(hint));
}

}  // namespace tavlin::accessories::writing_tools
