#!/usr/bin/env python3
"""Writes the SPIR-V opcode-name function from SPIRV-Headers' core grammar.

Usage: generate_spirv_opcode_names.py spirv.core.grammar.json output.cpp
Where the grammar gives one opcode several names (aliases of extensions), the first is kept.
"""
import json
import sys


def main():
    grammar_path, output_path = sys.argv[1], sys.argv[2]
    with open(grammar_path, encoding="utf-8") as f:
        grammar = json.load(f)
    names = {}
    for instruction in grammar["instructions"]:
        names.setdefault(int(instruction["opcode"]), instruction["opname"])
    lines = [
        "// Generated from spirv.core.grammar.json by generate_spirv_opcode_names.py.",
        '#include "dlr/shaders/spirv_shader.h"',
        "",
        "#include <algorithm>",
        "#include <iterator>",
        "",
        "namespace {",
        "struct OpcodeName {",
        "    uint32_t opcode;",
        "    const char *name;",
        "};",
        "constexpr OpcodeName OpcodeNames[] = {",
    ]
    for opcode in sorted(names):
        lines.append('    {%d, "%s"},' % (opcode, names[opcode]))
    lines += [
        "};",
        "} // namespace",
        "",
        "const char *spirvOpcodeName(uint32_t opcode) {",
        "    const auto found = std::lower_bound(std::begin(OpcodeNames), std::end(OpcodeNames), opcode,",
        "                                        [](const OpcodeName &entry, uint32_t value) { return entry.opcode < value; });",
        '    return (found != std::end(OpcodeNames) && found->opcode == opcode) ? found->name : "Unknown";',
        "}",
        "",
    ]
    text = "\n".join(lines)
    try:
        with open(output_path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output_path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
