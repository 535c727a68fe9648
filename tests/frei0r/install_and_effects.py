#!/usr/bin/env python3
"""cmake --install of the native build puts the frei0r plug-ins into
lib/frei0r-1, the MLT module into lib/mlt-7 and its data under share (MLT's
metadata, Kdenlive's effect descriptions, Shotcut's filter panels), the OpenFX
bundle into OFX/Plugins (the package's /usr/OFX/Plugins), the OBS module
into lib/x86_64-linux-gnu/obs-plugins with its data in
share/obs/obs-plugins/lindqvar-oskeret. melt finds
the installed plug-ins and module there, and every control of the editors'
descriptions is one of the installed service's parameters, animated, with its
default and bounds.

install_and_effects.py NATIVE_BUILD_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

NAMES = ("lindqvar", "oskeret")
DATA = "share/mlt-7/lindqvar-oskeret"


def run(args, env=None):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr}")
    return result.stdout


def melt_parameters(kind, service, env):
    """identifier -> {default, minimum, maximum, animation}, from melt's description of a service."""
    text = run(["melt", "-query", f"{kind}={service}"], env)
    parameters = {}
    for block in text.split("  - identifier:")[1:]:
        identifier = block.split("\n", 1)[0].strip()
        fields = dict(re.findall(r"^\s+(default|minimum|maximum|animation|title): (.*)$", block, re.M))
        parameters[identifier] = fields
    return parameters


def main():
    native = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory() as prefix:
        run(["cmake", "--install", native, "--prefix", prefix])
        installed = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix) for f in files)
        expected = sorted(["bin/render_rawvideo", "lib/frei0r-1/lindqvar.so", "lib/frei0r-1/oskeret.so",
                           "lib/mlt-7/libmltlindqvar-oskeret.so"] +
                          [f"{DATA}/{kind}_{name}.yml" for kind in ("link", "filter") for name in NAMES] +
                          [f"share/kdenlive/effects/{name}.xml" for name in NAMES] +
                          [f"share/shotcut/qml/filters/{name}/{file}" for name in NAMES
                           for file in ("meta.qml", "ui.qml")] +
                          ["OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/Contents/Linux-x86-64/Lindqvar-Oskeret.ofx"] +
                          ["lib/x86_64-linux-gnu/obs-plugins/lindqvar-oskeret.so"] +
                          [f"share/obs/obs-plugins/lindqvar-oskeret/{file}"
                           for file in ("locale/en-US.ini", "locale/ja-JP.ini", "trail_mix.effect")])
        if installed != expected:
            problems.append(f"installed {installed}, expected {expected}")

        # MLT reads one module folder: Debian's modules and the installed one.
        repository = f"{prefix}/repository"
        os.makedirs(repository)
        for module in glob.glob("/usr/lib/x86_64-linux-gnu/mlt-7/*.so") + glob.glob(f"{prefix}/lib/mlt-7/*.so"):
            os.symlink(module, f"{repository}/{os.path.basename(module)}")
        env = dict(os.environ, FREI0R_PATH=f"{prefix}/lib/frei0r-1", MLT_REPOSITORY=repository)
        for name in NAMES:
            if not melt_parameters("filter", f"frei0r.{name}", env):
                problems.append(f"melt does not know frei0r.{name} from the installed plug-ins")
            service = melt_parameters("filter", name, env)
            if not service:
                problems.append(f"melt does not know the filter {name} from the installed module")
                continue

            effect = ElementTree.parse(f"{prefix}/share/kdenlive/effects/{name}.xml").getroot()
            if effect.get("tag") != name:
                problems.append(f"{name}.xml describes {effect.get('tag')}, not the module's {name}")
            sliders = effect.findall("parameter")
            if sorted(p.get("name") for p in sliders) != sorted(service):
                problems.append(f"{name}.xml has sliders {[p.get('name') for p in sliders]}, "
                                f"the filter parameters {sorted(service)}")
            for slider in sliders:
                label = f"{name}.xml {slider.get('name')}"
                own = service.get(slider.get("name"), {})
                if slider.get("type") != "animated" or own.get("animation") != "yes":
                    problems.append(f"{label}: not animated ({slider.get('type')}, {own.get('animation')})")
                for ours, theirs in (("default", "default"), ("min", "minimum"), ("max", "maximum")):
                    if slider.get(ours) != own.get(theirs):
                        problems.append(f"{label}: {ours} {slider.get(ours)}, the filter's {own.get(theirs)}")
                if len(slider.findtext("name", "").split(" / ")) != 2:
                    problems.append(f"{label}: the label is not Japanese / English")

            meta = open(f"{prefix}/share/shotcut/qml/filters/{name}/meta.qml", encoding="utf-8").read()
            ui = open(f"{prefix}/share/shotcut/qml/filters/{name}/ui.qml", encoding="utf-8").read()
            if "type: Metadata.Link" not in meta or f"mlt_service: '{name}'" not in meta:
                problems.append(f"Shotcut's {name}/meta.qml does not name the link {name}")
            keyframed = re.findall(r"property: '(\w+)'", meta)
            buttons = re.findall(r"toggleKeyframes\(checked, '(\w+)'", ui)
            if sorted(keyframed) != sorted(service) or sorted(buttons) != sorted(service):
                problems.append(f"Shotcut's {name}: keyframes for {keyframed}, buttons for {buttons}, "
                                f"the parameters {sorted(service)}")
            print(f"{name}: installed; Kdenlive's sliders and Shotcut's keyframes are the module's "
                  f"{len(service)} parameters", flush=True)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
