// Result codes of opening mods, choosing the mods to load, and loading mod code.
#pragma once

#include <string>

namespace kravel::mods {

enum class ModOpenError : int {
    Good = 0,
    ModDoesNotExist,
    NotAFileOrFolder,
    ErrorReadingModFiles,
    InvalidZipFile,
    MissingManifest,
    ManifestParseFailed,
    InvalidManifestSchema,
    IncorrectFieldType,
    MissingConfigSchemaField,
    IncorrectConfigSchemaFieldType,
    InvalidOptionDefault,
    InvalidVersionString,
    InvalidMinimumVersionString,
    InvalidDependencyString,
    MissingRequiredField,
    DuplicateMod,
    DifferentGame,
    InvalidDisableOptionDependency,
    InvalidHiddenOptionDependency,
    DuplicateEnumStrings,
    // A mod id names the mod's configuration file, so it must be a plain file name.
    InvalidModId,
};

enum class ModLoadError : int {
    Good = 0,
    InvalidGame,
    RequiresNewerVersion,
    MissingDependency,
    WrongDependencyVersion,
    ModCodeLoadFailed,
    RomPatchConflict,
    InvalidRomPatch,
};

enum class CodeModLoadError : int {
    Good = 0,
    InternalError,
    SymbolsWithoutBinary,
    BinaryWithoutSymbols,
    SymbolFileParseFailed,
    DependencyNotInManifest,
    OfflineLibraryLoadFailed,
    LibraryLoadFailed,
    NativeExportNotFound,
    TranslationFailed,
    MissingReferenceSymbol,
    ImportedFunctionNotFound,
    CallbackEventNotFound,
    ReplacedFunctionMissing,
    HooksUnavailable,
    HookedFunctionMissing,
    FunctionNotHookable,
    ReplacementFunctionNotFound,
    BaseFunctionPatched,
    ConflictsWithOtherMod,
    DuplicateExports,
    OfflineModFunctionHooked,
    LibraryApiVersionMissing,
    LibraryApiVersionUnsupported,
};

// One problem found while loading the enabled mods (for "Invalid game" the id is the game's
// mod game id).
struct ModLoadFailure {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string error_param;
};

std::string describe_mod_open_error(ModOpenError error);
std::string describe_mod_load_error(ModLoadError error);
std::string describe_code_mod_load_error(CodeModLoadError error);

} // namespace kravel::mods
