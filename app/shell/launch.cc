#include "app/shell/launch.h"

#include "app/actions/key_bindings.h"
#include "app/ai/ai.h"
#include "app/clipboard/clipboard_history.h"
#include "app/hotkeys/hotkey_state.h"
#include "app/rates/exchange_rates.h"
#include "app/settings_view/settings_view.h"
#include "app/updates/updates.h"
#include "app/workbench/workbench.h"
#include "base/diagnostic.h"
#include "core/settings/global.h"
#include "store/database.h"

namespace tavlin {

ui::WindowOptions panel_window_options(std::optional<ui::Bounds> primary_display) {
  ui::Point origin{0, 0};
  if (primary_display)
    origin = {primary_display->origin.x + primary_display->size.width / 2 - 360,
              primary_display->origin.y + primary_display->size.height / 2 - 240};
  ui::WindowOptions options;
  options.title = "Tavlin";
  options.bounds = ui::Bounds{origin, {720, 480}};
  options.titlebar = false;
  options.kind = ui::WindowKind::PopUp;
  options.movable = true;
  options.resizable = false;
  options.minimizable = false;
  options.focus = false;
  options.show = false;
  options.transparent = true;
  return options;
}

LaunchedApp launch_app(const LaunchArgs& args, ui::App& app, LaunchServices services) {
  using namespace tavlin_core;
  // 1. Everything below touches windows and singletons.
  if (!app.is_main_thread()) tavlin_base::fatal("AppKit calls must be made on the main thread");

  // 2–5. Database, settings, and their singletons; the folder is not kept.
  // Without any home folder there is no private place for the file: keep it in memory.
  tavlin_store::OpenedDatabase opened;
  if (services.opened_database) {
    opened = std::move(*services.opened_database);
  } else if (services.data_folder) {
    opened = tavlin_store::open_database(*services.data_folder);
  } else {
    const std::string why = "no home folder is known";
    tavlin_base::print_diagnostic("can't open the database: " + why);
    opened = {tavlin_store::open_in_memory(),
              tavlin_store::NotKept{tavlin_store::NotKept::Why::Unusable, {}, why}};
  }
  settings::Database db{std::move(opened.connection), std::move(opened.not_kept)};
  settings::Settings loaded = settings::load_settings(db);
  // A new user's notes go where the desktop keeps documents, and stay there: the folder is
  // stored, so a later change of the desktop's setting moves no notes.
  if (auto folder = settings::new_user_notes_folder(loaded)) {
    if (auto changed = settings::change_record(
            loaded, [&](settings::Settings& s) { s.notes_folder = folder; }, db))
      loaded = std::move(*changed);
  }
  app.set_global(std::move(loaded));
  app.set_global(std::move(db));
  const auto& database = settings::global_database(app).connection;

  // 6. Exchange rates.
  app.set_global(rates::load_rates(database));

  // 7. Theme, for the application's appearance.
  app.set_global(theme::build_theme(settings::global_settings(app).theme,
                                    workbench::to_theme_appearance(app.appearance())));

  // 8. The panel command channel: the first sender stays with launch until step 22.
  auto [first_sender, receiver] = ui::channel<PanelCommand>();
  app.set_global(PanelCommands{first_sender});
  app.set_global(workbench::KeepOpen{false});
  app.set_global(services.chooser);

  // 9. Clip history, and its watcher.
  const auto& pasteboard = services.pasteboard;
  app.set_global(
      clipboard::ClipboardHistory::load(database, settings::global_settings(app).clipboard_limit,
                                        pasteboard.change_count ? pasteboard.change_count() : 0));
  app.set_global(services.pasteboard);
  LaunchedApp launched;
  auto changes = ui::channel<clipboard::ClipboardChange>();
  if (pasteboard.watch)
    pasteboard.watch(
        [tx = changes.first](clipboard::ClipboardChange change) { tx.send(std::move(change)); });
  launched.clipboard_watcher =
      app.spawn(clipboard::watch_clipboard(app, std::move(changes.second)));

  // 10–11. Update state and the model client.
  app.set_global(updates::Updates{});
  app.set_global(updates::built_in_setup());
  app.set_global(ai::Ai{});

  // 12–13. Key bindings, panel table first, and the app-wide Escape / Ctrl+W listener.
  install_key_bindings(app);
  // The daily update check runs only in an installed Tavlin.
  if (updates::UpdateSetup::global(app).app_folder)
    launched.update_check = app.spawn(updates::update_check_loop(app));
  launched.hide_panel_listener = listen_for_hide_panel(app, first_sender);

  // 14. The hot key; launch goes on without one.
  bool have_hotkey = false;
  if (services.register_hotkey) {
    auto registered =
        services.register_hotkey(app, first_sender, settings::global_settings(app).hotkey);
    // The error quotes the stored setting, which may hold any bytes.
    if (!registered)
      tavlin_base::print_diagnostic(registered.error());
    else
      have_hotkey = true;
  }
  hotkeys::set_hotkey_registered(app, have_hotkey);

  // 15. Status item and menu.
  bool have_tray = services.make_status_item ? services.make_status_item(app, first_sender) : false;

  // 16. The sample channel, only for the bench.
  std::optional<ui::Sender<latency::OpenSample>> sample_sender;
  std::optional<ui::Receiver<latency::OpenSample>> sample_receiver;
  if (args.bench) {
    auto [tx, rx] = ui::channel<latency::OpenSample>();
    sample_sender.emplace(std::move(tx));
    sample_receiver.emplace(std::move(rx));
  }

  // 17–18. The panel window, its native settings, the accessories and the workbench.
  // Clang 14 cannot capture a structured binding, only a reference to it.
  ui::Window& window = app.open_window(
      panel_window_options(app.primary_display()),
      [&, &first_sender = first_sender](ui::Window& w, ui::App& a) {
        if (services.make_panel) services.make_panel(w);
        Accessories accessories =
            services.build_accessories ? services.build_accessories(a) : Accessories{};
        launched.workbench = workbench::create_workbench(a, w, std::move(accessories), first_sender,
                                                         std::move(sample_sender));
        launched.workbench.update(a, [&](workbench::Workbench& wb, auto& cx) {
          wb.chooser = services.chooser;
          wb.settings_view.update(cx.app(), [&](settings_view::SettingsView& page, auto&) {
            page.services.register_hotkey = services.reregister_hotkey;
            page.services.unregister_hotkey = services.unregister_hotkey;
            page.services.configure_hotkey = services.configure_hotkey;
          });
        });
        w.set_root(launched.workbench);
      });
  launched.panel = &window;

  // 19. The saved origin, when the panel's centre there lies on a screen.
  if (const auto& origin = settings::global_settings(app).panel_origin) {
    std::vector<Screen> screens;
    if (services.panel.screens)
      screens = services.panel.screens();
    else if (auto display = app.primary_display())
      screens.push_back({*display, *display});
    ui::Point point{float(origin->first), float(origin->second)};
    if (origin_on_a_screen(screens, point, window.size())) window.set_origin(point);
  }

  // 20. Warm-up: the native window and a first frame made ready, never mapped.
  window.warm_up();

  if (services.commands_ready) services.commands_ready(first_sender);
  // 21. Ready.
  tavlin_base::print_diagnostic(ready_message(args.start, std::chrono::steady_clock::now()));

  // 22. The command task, and with --bench the bench.
  PanelState state{&window, launched.workbench.downgrade(), services.panel, std::nullopt};
  launched.command_loop = app.spawn(panel_command_loop(app, std::move(receiver), std::move(state)));
  if (args.bench)
    launched.bench = app.spawn(latency_bench(app, first_sender, std::move(*sample_receiver),
                                             args.bench_runs, services.bench_output));
  launched.commands = first_sender;

  // "--toggle" from the desktop's shortcut when nothing ran yet shows the panel. The bench
  // opens it itself.
  if (args.toggle && !args.bench) first_sender.send(PanelCommand::show(app.now()));
  if (!have_tray && !args.bench)
    launched.first_start = show_if_unreachable(app, first_sender, args.toggle);
  return launched;
}

ui::Subscription show_if_unreachable(ui::App& app, ui::Sender<PanelCommand> commands, bool shown) {
  // Without a tray, and without a key that opens the panel from any program, nothing could
  // ever bring the panel. In a Wayland session that is decided by the desktop's answer,
  // which comes after launch; a tray that appears later does not reach the user meanwhile.
  auto decide = [commands, shown](ui::App& a) {
    if (hotkeys::hotkey_registered(a)) return;
    tavlin_base::print_diagnostic(
        "neither a tray nor a global hot key is available, so the panel is shown now");
    if (!shown) commands.send(PanelCommand::show(a.now()));
  };
  if (hotkeys::hotkey_settled(app)) {
    decide(app);
    return {};
  }
  auto decided = std::make_shared<bool>(false);
  return app.observe_global<hotkeys::HotkeyState>([decide, decided](ui::App& a) {
    if (*decided || !hotkeys::hotkey_settled(a)) return;
    *decided = true;
    decide(a);
  });
}

}  // namespace tavlin
