"""A start with a damaged package among the shipped ones and an installed copy whose
manifest is not UTF-8: the damaged package is left out and skipped by the update pass, the
copy counts as not installed, and everything else still updates and installs."""

import os

from penrift_tests import desktop as d, sandbox, tap

import screens
from screens import TOOLS


def scenario(installation, user):
    # Half of a real package: its central directory is gone.
    data = open(installation.package("Pellam 1.2.0.zxp"), "rb").read()
    open(installation.package("Brokenly 1.0.zxp"), "wb").write(data[: len(data) // 2])
    screens.installed_copy(user, "Sorvane", "1.5.0")
    pellam = screens.installed_copy(
        user, "Pellam", "1.0.0",
        manifest='<ExtensionManifest ExtensionBundleId="com.penrift.pellam" '
                 'ExtensionBundleVersion="1.0.0"/>'.encode("utf-16"))

    program = d.Program(installation, user)
    _, main_window = screens.wait_for_handover(program)
    if not main_window:
        return 1
    tap.check("the update pass still updated Sorvane",
              sandbox.package_matches_folder(installation.package("Sorvane 1.7.0.zxp"),
                                     os.path.join(user.extensions, "com.penrift.sorvane")))
    tap.check("the update pass left the copy with a UTF-16 manifest alone",
              os.path.exists(os.path.join(pellam, "old-only.txt")))

    text, badges = screens.read_selection(main_window, "e2e-damaged-selection.png")
    tap.check("the damaged package is left out and the seven tools are listed",
              set(badges) == set(TOOLS) and "Brokenly" not in (text or ""), str(badges))
    tap.check("the copy with a UTF-16 manifest counts as not installed", badges.get("Pellam") == "New")
    expected = [n for n in TOOLS if badges.get(n) not in ("Installed", None)]
    screens.install_preselection(badges)
    tap.check("the installs end", d.wait_for(lambda: "All set" in d.screen_text(main_window), 60, 0.3))
    screens.check_installed(installation, user, expected)
    tap.check("nothing was installed from the damaged package",
              sorted(os.listdir(user.extensions)) == sorted(TOOLS[n][0] for n in TOOLS
                                                          if n in expected or n in ("Sorvane", "Pellam")))
    screens.finish(program)
    return 0


if __name__ == "__main__":
    d.run_scenario(scenario)
