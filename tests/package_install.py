#!/usr/bin/env python3
"""The Debian package as a user installs it, on this machine: `apt install
./….deb`, then ffmpeg, melt and gst-inspect-1.0 find both filters with no
FREI0R_PATH (nor any other variable pointing at the build), an OpenFX host
(the test host over HostSupport) finds both in /usr/OFX/Plugins, Kdenlive's effect
folder describes both (as services melt then knows), and Shotcut's folder too
where the package brings descriptions for it; `apt remove` then leaves no file of the package's, and
no host finds the filters any more.

It installs into the machine's own folders, so ctest runs it alone
(RUN_SERIAL), and it leaves the machine as it found it: the package is removed
however the test ends, and a run killed midway is cleaned up by the next one
(it leaves a marker while the package is in). A machine that already has the
package, or has the filters from elsewhere (the Linux archive in /usr/local),
is left alone: the test is skipped, with the reason.

package_install.py SOURCE_DIR NATIVE_BUILD_DIR
"""
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ElementTree

SKIP = 77
PACKAGE = "lindqvar-oskeret"
FILTERS = ("lindqvar", "oskeret")
MARKER = "/var/tmp/lindqvar-oskeret-install-test"
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"]


def run(args, env=None, timeout=600):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def installed():
    result = run(["dpkg-query", "-W", "-f=${Status}", PACKAGE])
    return result.returncode == 0 and "installed" in result.stdout.split()[-1:]


def remove():
    result = run(APT + ["remove", PACKAGE])
    if result.returncode != 0:
        sys.exit(f"apt-get remove {PACKAGE} failed:\n{result.stdout}")


def clean_environment(home):
    """The environment a user has: none of the variables that point a host
    at the build's plug-ins, a home of its own, GStreamer's registry anew."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("FREI0R", "MLT_", "GST_", "LINDQVAR", "OSKERET", "LD_", "OFX_"))}
    env.update(HOME=home, GST_REGISTRY=os.path.join(home, "registry.bin"), LC_ALL="C.UTF-8")
    return env


def what_hosts_find(env, native, work):
    """host -> the filters it finds, each by the host's own lookup."""
    found = {"ffmpeg": set(), "melt": set(), "gst-inspect-1.0": set(), "an OpenFX host": set()}
    frame = os.path.join(work, "frame.raw")
    with open(frame, "wb") as f:
        f.write(bytes(16))  # one 2x2 RGBA frame
    for name in FILTERS:
        # Where OpenFX hosts look on Linux, and no other folder.
        openfx = run([f"{native}/ofx_host_driver", "/usr/OFX/Plugins", f"com.tolvaneth.{name}", frame, "2", "2",
                      "0", os.path.join(work, "openfx.raw")], env)
        if openfx.returncode == 0:
            found["an OpenFX host"].add(name)
        ffmpeg = run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "3",
                      "-vf", f"frei0r={name}", "-f", "null", "-"], env)
        if ffmpeg.returncode == 0:
            found["ffmpeg"].add(name)
        if melt_knows(f"frei0r.{name}", env):
            found["melt"].add(name)
        if run(["gst-inspect-1.0", f"frei0r-filter-{name}"], env).returncode == 0:
            found["gst-inspect-1.0"].add(name)
    return found


def melt_knows(service, env):
    melt = run(["melt", "-query", f"filter={service}"], env)
    return re.search(rf"^\s*identifier: {re.escape(service)}\s*$", melt.stdout, re.M) is not None


def editors_folders(files, env):
    """Problems with what Kdenlive's and Shotcut's folders hold of the
    filters: a description of each, naming a service melt now knows."""
    problems = []
    for editor, folder in (("Kdenlive", "/usr/share/kdenlive/effects/"), ("Shotcut", "/usr/share/shotcut/")):
        described = [f for f in files if f.startswith(folder)]
        if editor == "Shotcut" and not described:
            continue  # descriptions for Shotcut come with the MLT module
        for name in FILTERS:
            if not any(name in os.path.relpath(f, folder) for f in described):
                problems.append(f"{editor}'s folder {folder} has no description of {name}")
        for path in described:
            if not os.path.isfile(path):
                problems.append(f"{editor}'s folder has no {path}")
            elif editor == "Kdenlive" and not melt_knows(ElementTree.parse(path).getroot().get("tag"), env):
                problems.append(f"{path} describes {ElementTree.parse(path).getroot().get('tag')}, "
                                "which melt does not know")
    return problems


def main():
    source, native = (os.path.abspath(p) for p in sys.argv[1:3])
    if os.geteuid() != 0:
        print("skipped: installing a package needs root")
        sys.exit(SKIP)
    if installed():
        if not os.path.exists(MARKER):
            print(f"skipped: {PACKAGE} is installed on this machine, and the test leaves it as it is")
            sys.exit(SKIP)
        print(f"removing {PACKAGE}, left installed by an earlier run of this test that was stopped")
        remove()
    with tempfile.TemporaryDirectory(prefix="package-install-") as work:
        os.chmod(work, 0o755)  # apt reads the package as its own unprivileged user
        home = os.path.join(work, "home")
        os.mkdir(home)
        env = clean_environment(home)
        before = what_hosts_find(env, native, work)
        if any(before.values()):
            print(f"skipped: the hosts find the filters before the package is installed ({before}); "
                  "remove them from /usr/local/lib/frei0r-1 or ~/.frei0r-1 first")
            sys.exit(SKIP)

        changelog = f"{source}/CHANGELOG.md"
        with open(changelog, encoding="utf-8") as f:
            version = next(line.split()[1] for line in f if line.startswith("## "))
        deb = os.path.join(work, f"{PACKAGE}_{version}_amd64.deb")
        made = run([sys.executable, f"{source}/tools/package/make_deb.py", deb, version, changelog,
                    "--native", native, "--control", f"{source}/tools/package/deb_control.txt",
                    "--readme", f"{source}/tools/package/README.txt", "--license", f"{source}/LICENSE"])
        if made.returncode != 0:
            sys.exit(f"the package could not be made:\n{made.stdout}")
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            files = sorted("/" + m.name[2:] for m in archive.getmembers() if not m.isdir())

        problems = []
        open(MARKER, "w").close()
        try:
            result = run(APT + ["install", deb])
            if result.returncode != 0 or not installed():
                sys.exit(f"apt-get install {deb} failed:\n{result.stdout}")
            print(f"installed {PACKAGE} {version}: {len(files)} files", flush=True)
            found = what_hosts_find(env, native, work)
            for host, filters in found.items():
                for name in FILTERS:
                    if name not in filters:
                        problems.append(f"{host} does not find {name} once the package is installed")
            problems += editors_folders(files, env)
        finally:
            remove()
            os.remove(MARKER)
        if installed():
            problems.append(f"{PACKAGE} is still installed after apt-get remove")
        left = [f for f in files if os.path.lexists(f)]
        if left:
            problems.append(f"apt-get remove left {left}")
        after = what_hosts_find(env, native, work)
        if any(after.values()):
            problems.append(f"the hosts still find the filters after removal: {after}")
        if problems:
            sys.exit("\n".join(problems))
        print(f"ffmpeg, melt, gst-inspect-1.0 and an OpenFX host found both filters with no variable set, "
              f"Kdenlive's folder held both; apt-get remove took all {len(files)} files")


if __name__ == "__main__":
    main()
