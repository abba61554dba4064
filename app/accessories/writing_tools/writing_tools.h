// The writing tools: a small overlay that the notepad opens over a note (Ctrl+J). It offers
// five rewriting tools, runs the chosen one on the selection or the whole note through
// the model client, shows the answer while it streams in, and on Enter hands the
// finished answer back through `WritingToolsEvent::Apply`. It never touches the note.
//
//   tools.update(app, [&](WritingTools& w, auto& cx) {
//     w.open_menu({note_id, start, end, text, whole_note}, window, cx);
//   });
//   cx.subscribe<WritingToolsEvent>(tools, [](Notepad& n, auto, const WritingToolsEvent& e,
//                                             auto& cx) { ... });
//
// Keys, in the key context "WritingTools": up and down pick a tool, enter runs it or
// puts the finished answer in place, escape closes in every state.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/actions/actions.h"
#include "app/ai/ai.h"
#include "ui/app.h"
#include "ui/element.h"
#include "ui/task.h"

namespace tavlin::accessories::writing_tools {

struct Tool {
  ai::AiTask task;
  std::string_view label;
};

// The five tools in menu order.
inline constexpr std::array<Tool, 5> TOOLS = {{
    {ai::AiTask::Tidy, "Tidy up"},
    {ai::AiTask::Shorter, "Make shorter"},
    {ai::AiTask::Bullets, "Bullet points"},
    {ai::AiTask::Todos, "To-do list"},
    {ai::AiTask::Translate, "Translate (Norwegian \u2194 English)"},
}};

// What the overlay shows.
struct WritingToolsState {
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  struct Menu {
    size_t selected = 0;
    friend bool operator==(const Menu&, const Menu&) = default;
  };
  struct Answer {
    std::string label;
    std::string text;  // the answer so far
    bool done = false;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };
  std::variant<Closed, Menu, Answer, Message> value;

  template <class S>
  bool is() const {
    return std::holds_alternative<S>(value);
  }
  friend bool operator==(const WritingToolsState&, const WritingToolsState&) = default;
};

// The text the tools run on and where it came from.
struct Target {
  std::string note;  // which note, as the notepad names it
  size_t start = 0;  // the byte range of the note that `input` is
  size_t end = 0;
  std::string input;
  bool whole_note = false;  // the selection was empty
};

struct WritingToolsEvent {
  // Put `text` in place of bytes [start, end) of `note`, whose text there was `input`
  // when the tool ran.
  struct Apply {
    std::string text;
    size_t start = 0;
    size_t end = 0;
    std::string note;
    std::string input;
    friend bool operator==(const Apply&, const Apply&) = default;
  };
  // Closed without a result.
  struct Dismiss {
    friend bool operator==(const Dismiss&, const Dismiss&) = default;
  };
  std::variant<Apply, Dismiss> value;
};

// Whether an answer may still go where it was meant to: the note is the one the tool ran
// on and its text over the range is still the input. Otherwise the notepad drops the
// answer and shows `kNoteChanged`.
bool still_applies(const WritingToolsEvent::Apply& apply, std::string_view open_note,
                   std::string_view note_text);
inline constexpr std::string_view kNoteChanged =
    "The note changed while the tool ran, so the answer was not put in.";

// The answer as it goes into the note: without its trailing line feeds, plus one when
// the input ended with one.
std::string answer_for(std::string_view answer, std::string_view input);

class WritingTools {
 public:
  using Request = std::function<ui::Receiver<ai::AiReply>(ui::App&, ai::AiTask, std::string_view)>;

  WritingTools();

  // Opening (the notepad's): the menu, a message, or a remembered availability problem,
  // which is shown while the model is asked again; when it answers, the menu replaces
  // the message. Each focuses the overlay. None stops a tool that still runs.
  void open_menu(Target target, ui::Window& window, ui::Context<WritingTools>& cx);
  void open_message(Target target, std::string message, ui::Window& window,
                    ui::Context<WritingTools>& cx);
  void open_problem(Target target, std::string problem, ui::Window& window,
                    ui::Context<WritingTools>& cx);

  // Runs the tool of `row` (0 to 4) on the input.
  void run(size_t row, ui::Context<WritingTools>& cx);
  // Closes without a result.
  void cancel(ui::Context<WritingTools>& cx);
  void select_previous(const tavlin::writing_tools::Up&, ui::Window&, ui::Context<WritingTools>&);
  void select_next(const tavlin::writing_tools::Down&, ui::Window&, ui::Context<WritingTools>&);
  void confirm(const tavlin::writing_tools::Confirm&, ui::Window&, ui::Context<WritingTools>&);
  void on_cancel(const tavlin::writing_tools::Cancel&, ui::Window&, ui::Context<WritingTools>&);

  ui::Element render(ui::Window& window, ui::Context<WritingTools>& cx);

  const WritingToolsState& state() const { return state_; }
  const Target& target() const { return target_; }
  const ui::FocusHandle& focus_handle() const { return focus_; }
  bool open() const { return !state_.is<WritingToolsState::Closed>(); }

  // How requests reach the model; tests replace it.
  Request request;

 private:
  void open(Target target, WritingToolsState state, ui::Window& window,
            ui::Context<WritingTools>& cx);
  void take_reply(const ai::AiReply& reply);
  void take_check(const ai::AiReply& reply);
  ui::Element render_tool_row(size_t row, ui::Context<WritingTools>& cx);
  static ui::Task<void> receive_answer(ui::App& app, ui::WeakEntity<WritingTools> self,
                                       ui::Receiver<ai::AiReply> replies, bool check);

  Target target_;
  WritingToolsState state_;
  std::optional<ui::Task<void>> answer_task_;
  std::optional<ui::Task<void>> check_task_;
  ui::FocusHandle focus_;
  ui::ScrollHandle answer_scroll_;
};

}  // namespace tavlin::accessories::writing_tools
