#!/usr/bin/env python3
"""cmake --install puts the plug-ins into lib/frei0r-1 and Kdenlive's effect
descriptions into share/kdenlive/effects under the prefix; melt finds the
installed plug-ins there, and every slider of a description is one of the
plug-in's parameters, with the plug-in's own default in the field's units.

install_and_effects.py NATIVE_BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def run(args, env=None):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr}")
    return result.stdout


def melt_parameters(service, env):
    """title -> default, from melt's description of a filter (it asks the plug-in)."""
    text = run(["melt", "-query", f"filter={service}"], env)
    parameters = {}
    for block in text.split("  - identifier:")[1:]:
        title = re.search(r"^\s*title: (.*)$", block, re.M)
        default = re.search(r"^\s*default: (.*)$", block, re.M)
        if title and default:
            parameters[title.group(1).strip()] = float(default.group(1))
    return parameters


def main():
    native = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory() as prefix:
        run(["cmake", "--install", native, "--prefix", prefix])
        installed = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix) for f in files)
        expected = ["lib/frei0r-1/lindqvar.so", "lib/frei0r-1/oskeret.so",
                    "share/kdenlive/effects/lindqvar.xml", "share/kdenlive/effects/oskeret.xml"]
        if installed != expected:
            problems.append(f"installed {installed}, expected {expected}")
        env = dict(os.environ, FREI0R_PATH=f"{prefix}/lib/frei0r-1")
        for name in ("lindqvar", "oskeret"):
            effect = ElementTree.parse(f"{prefix}/share/kdenlive/effects/{name}.xml").getroot()
            service = effect.get("tag")
            if service != f"frei0r.{name}":
                problems.append(f"{name}.xml describes {service}")
                continue
            plugin = melt_parameters(service, env)
            if not plugin:
                problems.append(f"melt does not know {service} from the installed plug-ins")
                continue
            sliders = effect.findall("parameter")
            if sorted(p.get("name") for p in sliders) != sorted(plugin):
                problems.append(f"{name}.xml has sliders {[p.get('name') for p in sliders]}, "
                                f"the plug-in parameters {sorted(plugin)}")
            for slider in sliders:
                label = f"{name}.xml {slider.get('name')}"
                factor, low, high = (float(slider.get(k)) for k in ("factor", "min", "max"))
                # Kdenlive keeps six digits and shows value × factor cut to a whole number.
                shown = int(float("%.6g" % float(slider.get("default"))) * factor)
                own = plugin.get(slider.get("name"), -1) * factor  # melt prints six digits
                if high != factor:
                    problems.append(f"{label}: factor {factor} is not the maximum {high}")
                if not low <= shown <= high or abs(shown - own) > 0.01:
                    problems.append(f"{label}: shows {shown} by default, the plug-in's default is {own:.3f}")
                if len(slider.findtext("name", "").split(" / ")) != 2:
                    problems.append(f"{label}: the label is not Japanese / English")
            print(f"{name}: installed; its sliders are the plug-in's {len(sliders)} parameters", flush=True)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
