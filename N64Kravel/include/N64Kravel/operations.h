// The operation vocabulary of table-driven instructions and the four tables that map
// instruction identities onto it.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "N64Kravel/instruction.h"

namespace N64Kravel {

// Where an operand comes from or a result goes.
enum class OperandKind : uint8_t {
    Rd, Rs, Rt,
    Fd, Fs, Ft,
    FdDouble, FsDouble, FtDouble,
    FdU32L, FsU32L, FtU32L,
    FdU32H, FsU32H, FtU32H,
    FdU64, FsU64, FtU64,
    ImmU16, ImmS16,
    Sa, Sa32,
    Cop1cs, Hi, Lo,
    Zero,
};

// A one-operand operation, also the conversion applied to an operand before use.
enum class UnaryOpKind : uint8_t {
    None, ToS32, ToU32, ToS64, ToU64, Lui, Mask5, Mask6, ToInt32,
    NegS, NegD, AbsS, AbsD, SqrtS, SqrtD,
    CvtSW, CvtWS, CvtDW, CvtWD, CvtDS, CvtSD, CvtDL, CvtLD, CvtSL, CvtLS,
    TruncWS, TruncWD, TruncLS, TruncLD,
    RoundWS, RoundWD, RoundLS, RoundLD,
    CeilWS, CeilWD, CeilLS, CeilLD,
    FloorWS, FloorWD, FloorLS, FloorLD,
};

enum class BinaryOpKind : uint8_t {
    Add32, Sub32, Add64, Sub64,
    AddS, AddD, SubS, SubD, MulS, MulD, DivS, DivD,
    And64, Or64, Nor64, Xor64,
    Sll32, Sll64, Srl32, Srl64, Sra32, Sra64,
    Equal, NotEqual, Less, LessEq, Greater, GreaterEq,
    EqualS, LessS, LessEqS, EqualD, LessD, LessEqD,
    LoadD, LoadW, LoadWU, LoadH, LoadHU, LoadB, LoadBU,
    LoadDL, LoadDR, LoadWL, LoadWR,
    True, False,
};
inline constexpr size_t binary_op_kind_count = size_t(BinaryOpKind::False) + 1;

enum class StoreKind : uint8_t {
    StoreD, StoreDL, StoreDR, StoreW, StoreWL, StoreWR, StoreH, StoreB, StoreDC1, StoreWC1,
};

struct UnaryOperation {
    UnaryOpKind kind;
    OperandKind output;
    OperandKind input;
    bool check_fr;
    bool check_nan;
};

struct BinaryOperation {
    BinaryOpKind kind;
    OperandKind output;
    std::array<UnaryOpKind, 2> conversions;
    std::array<OperandKind, 2> operands;
    bool check_fr;
    bool check_nan;
};

struct ConditionalBranch {
    BinaryOpKind comparison;
    std::array<UnaryOpKind, 2> conversions;
    std::array<OperandKind, 2> operands;
    bool link;    // also saves the return address: translated as a call
    bool likely;  // the delay slot runs only when the branch is taken
};

struct StoreOperation {
    StoreKind kind;
    OperandKind value;
};

// FPU operand kinds (Fd to FtU64).
constexpr bool is_fpu_operand(OperandKind kind) {
    return kind >= OperandKind::Fd && kind <= OperandKind::FtU64;
}
// The FPU register field an FPU operand kind names: 0 fd, 1 fs, 2 ft.
constexpr int fpu_operand_field(OperandKind kind) {
    return (int(kind) - int(OperandKind::Fd)) % 3;
}

extern const std::unordered_map<InstrId, UnaryOperation> unary_operations;
extern const std::unordered_map<InstrId, BinaryOperation> binary_operations;
extern const std::unordered_map<InstrId, ConditionalBranch> conditional_branches;
extern const std::unordered_map<InstrId, StoreOperation> store_operations;

} // namespace N64Kravel
