#!/usr/bin/env bash
# The renderer's own copies of ImGui's back ends: no Vulkan function left to the linker (a call to
# a prototype would land on volk's pointer variable of the same name), and every back-end entry
# the renderer calls defined in its library, so that the package archive's copies (which call
# prototypes) are never linked. Usage: check_imgui_backends.sh NM LIBRARY
set -euo pipefail
nm=$1
library=$2
symbols=$("$nm" -A "$library")
if grep -E 'imgui_(impl|layer)[^:]*:[[:space:]]+U vk[A-Z]' <<<"$symbols"; then
  echo "ImGui's back ends call Vulkan prototypes" >&2
  exit 1
fi
defined=$(grep -E ' T [^ ]*ImGui_Impl' <<<"$symbols" | awk '{print $NF}' | sort -u || true)
used=$(grep -E ' U [^ ]*ImGui_Impl' <<<"$symbols" | awk '{print $NF}' | sort -u || true)
[ -n "$defined" ] || { echo "no ImGui back end in $library" >&2; exit 1; }
missing=$(comm -13 <(echo "$defined") <(echo "$used"))
if [ -n "$missing" ]; then
  echo "back-end entries not defined in $library: $missing" >&2
  exit 1
fi
echo "ImGui back ends: $(wc -l <<<"$defined") entries defined, none calls a Vulkan prototype"
