"""The log for support, written through the window: a designer installs the preselection with
one damaged package among the shipped ones, and the log holds the update pass's record and the
failed install's line with its exact message, nothing else."""

import json

from penrift_tests import desktop as d, sandbox, tap

import screens
from screens import TOOLS


def scenario(installation, user):
    pellam = TOOLS["Pellam"][1]
    screens.damage(installation.package(pellam))
    bystander = sandbox.User()
    try:
        error = sandbox.invoke(installation, bystander, "install_tool",
                         json.dumps({"resource": pellam}))["err"]
    finally:
        bystander.remove()
    screens.installed_copy(user, "Sorvane", "1.5.0")

    program = d.Program(installation, user)
    _, main_window = screens.wait_for_handover(program)
    if not main_window:
        return 1
    text, badges = screens.read_selection(main_window, "e2e-failed-selection.png")
    if not tap.check("the selection screen is shown", text):
        return 1
    screens.install_preselection(badges)
    summary = d.wait_for(lambda: "issues" in d.screen_text(main_window), 60, step=0.3)
    tap.check("the summary says the installs finished with issues", summary)
    d.screenshot("e2e-failed-summary.png")
    tap.check("the log holds the update pass's record and the failed install with its message",
              user.log_entries() == [
                ("scan_and_update", "Sorvane", "updated com.penrift.sorvane from 1.5.0 to 1.7.0"),
                ("install_tool", pellam, f"failed: {error}")], repr(user.log_entries()))
    return 0


if __name__ == "__main__":
    d.run_scenario(scenario)
