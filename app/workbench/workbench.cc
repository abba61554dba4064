/*
 * Implements the panel's root view and the moves between accessories and the Settings page. Every
 * switch follows one order: leave_current on the content now visible, change `settings_open` or
 * the selected index, then focus_current to enter and focus the new content. create_workbench
 * builds the list, theme and page, and keeps its observers in the workbench's `subscriptions`.
 * apply_theme keeps a single app-wide Theme global, and KeepOpen is a counting global that
 * hide_on_blur consults.
 */
#include "app/workbench/workbench.h"

#include "app/actions/actions.h"
#include "app/hotkeys/hotkey_label.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/updates/updates.h"
#include "core/settings/global.h"

namespace tavlin::workbench {

using tavlin_core::accessory::AccessoryList;
using tavlin_core::settings::global_settings;
using tavlin_core::theme::Theme;

namespace {

// An AnyView without a render function becomes an empty Element. Otherwise a ViewNode carries its
// entity id and render function.
ui::Element any_view(const ui::AnyView& view) {
  if (!view.render) return ui::Element();
  auto node = std::make_shared<ui::ViewNode>();
  node->entity_id = view.entity_id;
  node->render = view.render;
  return ui::Element(node);
}

// The leave must come before the flag is set. leave_current checks `settings_open`, so setting it
// first would end editing on the page instead of calling the accessory's on_leave.
void open_settings(Workbench& wb, ui::Window& window, ui::Context<Workbench>& cx) {
  leave_current(wb, cx);
  wb.settings_open = true;
  focus_current(wb, window, cx);
}

}  // namespace

tavlin_core::theme::Appearance to_theme_appearance(ui::WindowAppearance appearance) {
  using A = tavlin_core::theme::Appearance;
  switch (appearance) {
    case ui::WindowAppearance::Light:
      return A::Light;
    case ui::WindowAppearance::VibrantLight:
      return A::VibrantLight;
    case ui::WindowAppearance::Dark:
      return A::Dark;
    case ui::WindowAppearance::VibrantDark:
      return A::VibrantDark;
  }
  // Reached only for a value outside the four listed enumerators.
  return A::Light;
}

void apply_theme(ui::WindowAppearance appearance, ui::App& app) {
  Theme theme =
      tavlin_core::theme::build_theme(global_settings(app).theme, to_theme_appearance(appearance));
  // On the first call there is no Theme yet, so it is always set. Afterwards an equal theme
  // returns early: no Theme observers fire and no windows refresh.
  if (const Theme* current = app.try_global<Theme>(); current && *current == theme) return;
  app.set_global<Theme>(std::move(theme));
  app.refresh_windows();
}

void hide_on_blur(const ui::Sender<PanelCommand>& commands, ui::Window& window, ui::App& app) {
  // The checks run in order: an active window, `hide_on_blur` turned off, or a nonzero KeepOpen
  // count each stop the Blur command.
  if (window.is_active()) return;
  if (!global_settings(app).hide_on_blur) return;
  if (app.global<KeepOpen>().value) return;
  commands.send(PanelCommand::blur());
}

ui::Entity<Workbench> create_workbench(
    ui::App& app, ui::Window& window,
    std::vector<std::shared_ptr<tavlin_core::accessory::Accessory>> accessories,
    ui::Sender<PanelCommand> commands, std::optional<ui::Sender<latency::OpenSample>> samples) {
  // The list takes the stored `accessory` id. The theme is set before the workbench exists, so the
  // global is present for the first render.
  auto list = AccessoryList::make(std::move(accessories), global_settings(app).accessory, app);
  apply_theme(window.appearance(), app);

  // The page is built and its login status refreshed before the workbench holds it.
  auto page = app.new_entity(settings_view::SettingsView{});
  page.update(app,
              [](settings_view::SettingsView& p, ui::Context<settings_view::SettingsView>& pcx) {
                p.refresh_login_status(pcx);
              });
  auto wb = app.new_entity<Workbench>([&](ui::Context<Workbench>&) {
    return Workbench(std::move(list), page, commands, std::move(samples));
  });
  std::vector<ui::Subscription> subscriptions;
  // Activation sets `focused_since_show` and ends a drag. On any activation change, hide_on_blur
  // runs only after focus since the show, and not while a drag holds the keyboard. It is called
  // after the update closure has returned.
  subscriptions.push_back(
      window.observe_activation([commands, weak = wb.downgrade()](ui::Window& w, ui::App& a) {
        bool had_focus = false;
        weak.update(a, [&](Workbench& bench, ui::Context<Workbench>&) {
          if (w.is_active()) {
            bench.focused_since_show = true;
            bench.dragging = false;
          }
          had_focus = bench.focused_since_show && !bench.dragging;
        });
        if (had_focus) hide_on_blur(commands, w, a);
      }));
  // The theme is rebuilt whenever the window's appearance changes, and apply_theme decides whether
  // to replace it.
  subscriptions.push_back(
      window.observe_appearance([](ui::Window& w, ui::App& a) { apply_theme(w.appearance(), a); }));
  // Settings replaced: rebuild the theme for the window, then redraw.
  ui::Window* win = &window;
  // The workbench is notified even when the theme is unchanged, so the hint and tabs pick up other
  // settings. Nothing happens once the workbench is gone.
  subscriptions.push_back(
      app.observe_global<tavlin_core::settings::Settings>([weak = wb.downgrade(), win](ui::App& a) {
        auto e = weak.upgrade();
        if (!e) return;
        apply_theme(win->appearance(), a);
        a.notify(e->id());
      }));
  // The hot key registered or refused: the hint line and the Hotkey row name it or not.
  subscriptions.push_back(
      app.observe_global<hotkeys::HotkeyState>([weak = wb.downgrade()](ui::App& a) {
        if (auto e = weak.upgrade()) a.notify(e->id());
      }));
  // The page's "Choose…": the chooser needs the panel window.
  subscriptions.push_back(app.subscribe<settings_view::ChooseNotesFolder>(
      page, std::function<void(ui::Entity<settings_view::SettingsView>,
                               const settings_view::ChooseNotesFolder&, ui::App&)>(
                [weak = wb.downgrade(), win](auto, const auto&, ui::App& a) {
                  weak.update(a, [&](Workbench& bench, ui::Context<Workbench>& c) {
                    choose_notes_folder(bench, *win, c);
                  });
                })));
  // The observers capture `wb.downgrade()`, so they can only be made after new_entity, then moved
  // in here.
  wb.update(app, [&](Workbench& w, ui::Context<Workbench>&) {
    w.subscriptions = std::move(subscriptions);
  });
  return wb;
}

// Each time the page opens, its login status is refreshed before its first row takes focus. An
// accessory gets on_enter before its focus handle is focused.
void focus_current(Workbench& wb, ui::Window& window, ui::Context<Workbench>& cx) {
  if (wb.settings_open) {
    wb.settings_view.update(cx.app(), [](settings_view::SettingsView& page,
                                         ui::Context<settings_view::SettingsView>& pcx) {
      page.refresh_login_status(pcx);
    });
    window.focus(wb.settings_view.read(cx.app()).first_row());
  } else {
    const auto& accessory = wb.accessories.current();
    accessory->on_enter(window, cx.app());
    window.focus(accessory->focus_handle(cx.app()));
  }
  cx.notify();
}

// The page ends editing, while an accessory goes through write_pending, so both paths share the
// single on_leave call.
void leave_current(Workbench& wb, ui::Context<Workbench>& cx) {
  if (wb.settings_open) {
    wb.settings_view.update(
        cx.app(), [](settings_view::SettingsView& page,
                     ui::Context<settings_view::SettingsView>& pcx) { page.end_editing(pcx); });
  } else {
    write_pending(wb, cx);
  }
}

void write_pending(Workbench& wb, ui::Context<Workbench>& cx) {
  // Skipped while the page is open, because the accessory was already left when the page opened.
  if (!wb.settings_open) wb.accessories.current()->on_leave(cx.app());
}

void select_accessory(Workbench& wb, size_t index, ui::Window& window, ui::Context<Workbench>& cx) {
  // Out-of-range requests land on the last index. For example, cmd-9 asks for 8 and becomes 5 with
  // six accessories, and SIZE_MAX likewise becomes 5.
  index = std::min(index, wb.accessories.size() - 1);
  // Reselect applies only while the page is closed. From the page, even the current index goes
  // through leave, enter and the settings write.
  if (!wb.settings_open && index == wb.accessories.current_index()) {
    wb.accessories.current()->on_reselect(window, cx.app());
    return;
  }
  // The leave comes before `select` and before `settings_open` is cleared, so it reaches whatever
  // is visible now.
  leave_current(wb, cx);
  wb.accessories.select(index);
  wb.settings_open = false;
  // The id is copied into a string before change_settings runs with it.
  std::string id(wb.accessories.current()->id(cx.app()));
  tavlin_core::settings::change_settings(
      cx.app(), [&](tavlin_core::settings::Settings& s) { s.accessory = id; });
  focus_current(wb, window, cx);
}

void record_open_latency(Workbench& wb, ui::Duration sample, ui::Context<Workbench>& cx) {
  wb.latency_samples.push_back(sample);
  if (wb.samples) wb.samples->send(latency::OpenSample{sample});
  // The push above guarantees at least one sample when `stats` is dereferenced. For example, 12340
  // µs then 3 ms gives "opened in 3.0 ms (p95 12.3 ms over 2 times)".
  auto stats = latency::latency_stats(wb.latency_samples);
  std::string text = latency::opened_text(sample, *stats);
  wb.settings_view.update(cx.app(), [&](settings_view::SettingsView& page,
                                        ui::Context<settings_view::SettingsView>& pcx) {
    page.latency_text = std::move(text);
    pcx.notify();
  });
}

Hint hint_line(ui::App& app) {
  const auto& updates = updates::Updates::global(app);
  using State = updates::Updates::State;
  const std::string settings_key = hotkeys::keystroke_label("cmd-,");
  // Available counts only with a release to name. Otherwise it falls through with Installing and
  // Failed to the go-back line, which is not accented.
  if (updates.state == State::Available && updates.release)
    return {
        "Tavlin " + updates.release->version + " is ready \u00b7 " + settings_key + " to install",
        true};
  if (updates.state == State::Installed)
    return {"Updated \u00b7 " + settings_key + " to relaunch", true};
  // A key another program holds would not bring the user back: only Esc is named then.
  const std::string hotkey = hotkeys::registered_hotkey_label(app, global_settings(app).hotkey);
  const std::string esc = hotkeys::keystroke_label("escape");
  // An unregistered hot key yields an empty label, which gives "Esc to go back".
  return {(hotkey.empty() ? esc : esc + " or " + hotkey) + " to go back", false};
}

ui::Div tab_button(std::string element_id, std::string_view icon, std::string title,
                   std::string shortcut_hint, bool selected, const Theme& theme) {
  auto tab = ui::div()
                 .id(std::move(element_id))
                 .flex_row()
                 .items_center()
                 .py(6)
                 .px(10)
                 .gap(8)
                 .rounded(6)
                 .text_size(13);
  // The selected tab is always filled, and the others get the surface colour only under the
  // pointer.
  if (selected)
    tab.bg(theme.selection);
  else
    tab.hover({.background = theme.surface});
  // The icon sits in a fixed 18 px column, so titles line up whatever the glyph width.
  tab.child(ui::div().w(18).flex_none().flex_row().justify_center().text_size(14).child(
                std::string(icon)))
      // One row, clipped: a long title never pushes the hint out or grows the tab.
      .child(ui::div().flex_grow(1).flex_shrink(1).whitespace_nowrap().overflow_hidden().child(
          std::move(title)))
      .child(ui::div().text_size(11).text_color(theme.muted).child(std::move(shortcut_hint)));
  return tab;
}

// Rebuilt on every frame from the current theme, the hint and the workbench state.
ui::Element Workbench::render(ui::Window& window, ui::Context<Workbench>& cx) {
  ui::App& app = cx.app();
  const Theme& theme = tavlin_core::theme::global_theme(app);
  Hint hint = hint_line(app);

  auto root = ui::div().key_context("Workbench").flex_col().size_full().text_color(theme.text);
  // Only a theme with a background paints the root. The system theme leaves it unpainted.
  if (theme.background) root.bg(*theme.background);
  root.on_action<SelectAccessory>(
          cx.handler([](Workbench& wb, const SelectAccessory& a, ui::Window& w,
                        ui::Context<Workbench>& c) { select_accessory(wb, a.index, w, c); }))
      .on_action<NextAccessory>(cx.handler(
          [](Workbench& wb, const NextAccessory&, ui::Window& w, ui::Context<Workbench>& c) {
            // From the page, next goes to the first accessory and previous passes SIZE_MAX, which
            // select_accessory clamps to the last.
            select_accessory(wb, wb.settings_open ? 0 : wb.accessories.step(+1), w, c);
          }))
      .on_action<PreviousAccessory>(cx.handler(
          [](Workbench& wb, const PreviousAccessory&, ui::Window& w, ui::Context<Workbench>& c) {
            select_accessory(wb, wb.settings_open ? SIZE_MAX : wb.accessories.step(-1), w, c);
          }))
      .on_action<ShowSettings>(cx.handler(
          [](Workbench& wb, const ShowSettings&, ui::Window& w, ui::Context<Workbench>& c) {
            // cmd-, toggles. The leave runs before the flip so it reaches the content shown now.
            leave_current(wb, c);
            wb.settings_open = !wb.settings_open;
            focus_current(wb, w, c);
          }))
      .on_mouse_move(cx.handler([](Workbench& wb, const ui::MouseMoveEvent&, ui::Window&,
                                   ui::Context<Workbench>&) { wb.dragging = false; }))
      .on_action<FocusNext>([](const FocusNext&, ui::Window& w, ui::App&) { w.focus_next(); })
      .on_action<FocusPrevious>(
          [](const FocusPrevious&, ui::Window& w, ui::App&) { w.focus_previous(); });

  // A left press on the header hands the window to a move and records whether it started, in
  // `dragging`. A pointer move over the panel clears `dragging` again.
  auto header = ui::div()
                    .id("header")
                    .flex_row()
                    .h(38)
                    .flex_none()
                    .items_center()
                    .justify_between()
                    .px(16)
                    .border_b(1)
                    .border_color(theme.border)
                    .on_mouse_down(ui::MouseButton::Left,
                                   cx.handler([](Workbench& wb, const ui::MouseDownEvent&,
                                                 ui::Window& w, ui::Context<Workbench>&) {
                                     // Marked even when the window does not move: the next hide
                                     // then compares the origin with the stored one.
                                     wb.dragging = w.start_move();
                                     wb.moved = true;
                                   }))
                    .child(ui::div().text_size(13).font_weight(600).child("Tavlin"))
                    .child(ui::div()
                               .id("hint")
                               .text_size(12)
                               .text_color(hint.accent ? theme.accent : theme.muted)
                               .child(std::move(hint.text)));

  auto sidebar =
      ui::div().id("sidebar").flex_col().w(176).flex_none().p(8).gap(2).border_r(1).border_color(
          theme.border);
  for (size_t i = 0; i < accessories.size(); ++i) {
    const auto& accessory = accessories.at(i);
    // Only the first nine tabs get a shortcut label, and later ones show none.
    std::string shortcut =
        i < 9 ? hotkeys::keystroke_label("cmd-" + std::to_string(i + 1)) : std::string();
    sidebar.child(
        tab_button("accessory-" + std::to_string(i), accessory->icon(app), accessory->title(app),
                   std::move(shortcut), !settings_open && i == accessories.current_index(), theme)
            .on_click(
                cx.handler([i](Workbench& wb, const ui::ClickEvent&, ui::Window& w,
                               ui::Context<Workbench>& c) { select_accessory(wb, i, w, c); })));
  }
  // The growing spacer pins the Settings tab to the bottom of the sidebar.
  sidebar.child(ui::div().flex_grow(1));
  sidebar.child(tab_button("settings", "\u2699", "Settings", hotkeys::keystroke_label("cmd-,"),
                           settings_open, theme)
                    .on_click(cx.handler([](Workbench& wb, const ui::ClickEvent&, ui::Window& w,
                                            ui::Context<Workbench>& c) {
                      // The tab only opens the page. Closing it is left to cmd-, or an accessory
                      // selection.
                      if (!wb.settings_open) open_settings(wb, w, c);
                    })));

  // The body shows either the page or the current accessory, never both.
  auto body = ui::div().id("body").flex_grow(1).flex_shrink(1).min_w(0).child(
      settings_open ? ui::view(settings_view) : any_view(accessories.current()->view()));

  (void)window;
  return root.child(std::move(header))
      .child(ui::div()
                 .flex_row()
                 .flex_grow(1)
                 .flex_shrink(1)
                 .min_h(0)
                 .child(std::move(sidebar))
                 .child(std::move(body)));
}

// The counter is created on the first hold. Each hold adds one, and the panel stays open while it
// is nonzero.
void hold_panel_open(ui::App& app) {
  if (!app.has_global<KeepOpen>()) app.set_global(KeepOpen{});
  app.update_global<KeepOpen>([](KeepOpen& keep, ui::App&) { ++keep.value; });
}

void release_panel_open(ui::App& app) {
  // A release with no counter, or with a count already at 0, changes nothing, so the count never
  // wraps below zero.
  if (!app.has_global<KeepOpen>()) return;
  app.update_global<KeepOpen>([](KeepOpen& keep, ui::App&) {
    if (keep.value > 0) --keep.value;
  });
}

}  // namespace tavlin::workbench
