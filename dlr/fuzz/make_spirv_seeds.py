#!/usr/bin/env python3
"""Writes the seed inputs of dlr_spirv_fuzz into OUT_DIR: the combiner test fixture compiled by
glslangValidator (as the shader rule builds it) and small modules assembled by spirv-as, each
after a few sets of specialisation constant records.

Usage: make_spirv_seeds.py OUT_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "shaders", "fixtures", "combiner.hlsl")

PRELUDE = """OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
OpName %1 "main"
OpDecorate %10 SpecId 0
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpTypeBool
%10 = OpSpecConstant %4 0
"""

SMALL_MODULES = {
    "if_phi": PRELUDE + """%11 = OpConstant %4 7
%20 = OpUndef %4
%1 = OpFunction %2 None %3
%30 = OpLabel
%60 = OpIAdd %4 %20 %11
%31 = OpIEqual %5 %10 %11
OpSelectionMerge %33 None
OpBranchConditional %31 %32 %33
%32 = OpLabel
%34 = OpIAdd %4 %20 %11
OpBranch %33
%33 = OpLabel
%35 = OpPhi %4 %60 %32 %20 %30
OpReturn
OpFunctionEnd
""",
    "switch": PRELUDE + """%11 = OpConstant %4 7
%12 = OpConstant %4 8
%1 = OpFunction %2 None %3
%40 = OpLabel
OpSelectionMerge %49 None
OpSwitch %10 %44 1 %41 2 %42 3 %42
%41 = OpLabel
OpBranch %49
%42 = OpLabel
OpBranch %49
%44 = OpLabel
OpBranch %49
%49 = OpLabel
%50 = OpPhi %4 %11 %41 %12 %42 %11 %44
OpReturn
OpFunctionEnd
""",
}

# Record sets: (SpecId, values) pairs.
RECORD_SETS = [
    [],
    [(0, [7])],
    [(0, [2]), (1, [0x00100000]), (2, [0x12345678]), (3, [0xFFFFFFFF]), (4, [0x08020008])],
    [(0, [0xFFFFFFFF]), (1, [0x00300000]), (4, [0x40])],
]


def prefix(records):
    out = bytes([len(records)])
    for spec_id, values in records:
        out += bytes([spec_id, len(values)]) + b"".join(struct.pack("<I", v) for v in values)
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    modules = {}
    with tempfile.TemporaryDirectory() as tmp:
        spv = os.path.join(tmp, "combiner.spv")
        subprocess.run(["glslangValidator", "-V", "--target-env", "vulkan1.0", "-S", "comp", "-e", "CSMain", "-D",
                        "-Os", "-o", spv, FIXTURE], check=True, stdout=subprocess.DEVNULL)
        with open(spv, "rb") as f:
            modules["combiner"] = f.read()
        for name, text in SMALL_MODULES.items():
            source = os.path.join(tmp, name + ".spvasm")
            binary = os.path.join(tmp, name + ".spv")
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)
            subprocess.run(["spirv-as", "--preserve-numeric-ids", "--target-env", "spv1.0", "-o", binary, source],
                           check=True)
            with open(binary, "rb") as f:
                modules[name] = f.read()
    for name, module in modules.items():
        for index, records in enumerate(RECORD_SETS):
            with open(os.path.join(out_dir, "%s_%d" % (name, index)), "wb") as f:
                f.write(prefix(records) + module)


if __name__ == "__main__":
    main()
