#include <fstream>

#include "app/launch/process_identity.h"
#include "app/updates/tests/update_app_fixture.h"

namespace tavlin::updates {
namespace {

namespace fs = std::filesystem;
using State = Updates::State;

class Relaunch : public UpdateApp {
 protected:
  fs::path started = temp / "started";

  void SetUp() override {
    UpdateApp::SetUp();
    // A stand-in for the installed program: it writes down how it was started.
    const fs::path program = *setup().app_folder / "bin/Tavlin";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s' \"$TAVLIN_RELAUNCHED\" \"$#\" > \""
                           << started.string() << ".tmp\"\nmv \"" << started.string() << ".tmp\" \""
                           << started.string() << "\"\n";
    fs::permissions(program, fs::perms(0755));
    Updates::set(app, Updates::with(State::Installed, release_of("1.4.0")));
  }
};

TEST_F(Relaunch, StartsTheInstalledProgramAfterTheQuit) {
  on_update_button(app);
  t.run_until_parked();
  EXPECT_TRUE(t.platform().quit_requested());
  // The program it starts is told which process is quitting, to wait until it has ended
  // before it takes the instance lock (the shell's second of sleep only spares it most of
  // that wait).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(started);
  const std::string said(std::istreambuf_iterator<char>(in), {});
  ASSERT_TRUE(said.ends_with("|0")) << said;
  EXPECT_EQ(parse_process_id(said.substr(0, said.size() - 2)), this_process()) << said;
}

TEST_F(Relaunch, AShellThatCannotStartIsReportedAndTheAppStays) {
  setup().shell = (temp / "no-such-shell").string();
  on_update_button(app);
  t.run_until_parked();
  EXPECT_FALSE(t.platform().quit_requested());
  EXPECT_EQ(state().state, State::Failed);
  EXPECT_EQ(state().message, "No such file or directory");
}

TEST_F(Relaunch, FromABuildItQuitsWithoutStartingAnything) {
  setup().app_folder =
      tavlin_base::unexpected(std::string("This Tavlin runs from a build, not an installed app"));
  setup().shell = (temp / "no-such-shell").string();  // would fail if it were started
  on_update_button(app);
  t.run_until_parked();
  // Had the shell been started, it would have failed: the state would say so, and the
  // application would stay.
  EXPECT_TRUE(t.platform().quit_requested());
  EXPECT_EQ(state().state, State::Installed);
}

}  // namespace
}  // namespace tavlin::updates
