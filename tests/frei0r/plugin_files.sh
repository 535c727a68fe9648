#!/usr/bin/env bash
# What a host sees of each plug-in file: the frei0r functions and nothing
# else exported, and no library needed beyond the system's C and C++ runtimes.
set -euo pipefail
dir=$1
expected="f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info f0r_init f0r_set_param_value f0r_update f0r_update2"
runtimes="ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libgcc_s.so.1 libstdc++.so.6"
status=0
for name in lindqvar oskeret; do
    file="$dir/$name.so"
    [ -f "$file" ] || { echo "$file: missing"; exit 1; }
    exported=$(nm -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$exported" != "$expected" ]; then
        echo "$name.so exports: $exported"
        echo "  expected only: $expected"
        status=1
    fi
    for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case " $runtimes " in
        *" $needed "*) ;;
        *) echo "$name.so needs $needed, beyond the system's C and C++ runtimes"; status=1 ;;
        esac
    done
    if readelf -S "$file" | grep -q '\.debug_\|\.symtab'; then
        echo "$name.so carries symbols or debug sections"
        status=1
    fi
done
[ $status -eq 0 ] && echo "both plug-ins export the frei0r functions alone and need only the system's runtimes"
exit $status
