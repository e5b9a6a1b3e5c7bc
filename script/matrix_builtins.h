#pragma once
// The general built-ins of named matrices and vectors: "MATRIZ." / "MATRIX."
// + name and "VETOR." / "VECTOR." + name. A matrix is a TIMem32 ("matrix 2d
// util") of doubles used through its matrix access, created by its first
// store and listed by name in the directory, a TIMem32 "util matrix" of
// 36-byte elements (a short name of at most 31 characters and the matrix's
// reference). A vector is a matrix used at column 0.
//
// A store at a column past the row width widens the matrix, and the values
// stored earlier move so that each keeps its column and row. Columns and rows
// below 0, and columns past the width, lie outside: reads give 0 and stores
// do nothing. A name longer than 31 characters cannot be listed, so it names
// no matrix: reads give 0, stores do nothing and the call answers resp false;
// two long names never share a matrix. Part of the general family.
#include <cstdint>
#include <string>

#include "script/builtin_call.h"

namespace script {

bool CallMatrixBuiltin(BuiltinCall& call);
// Frees every matrix, then the directory (shut-down; tests).
void FreeMatrices();

// The matrix operations under the built-ins, by matrix name.
void StoreMatrixValue(const std::string& name, std::int32_t column, std::int32_t row, double value);
double ReadMatrixValue(const std::string& name, std::int32_t column, std::int32_t row);
void FreeMatrix(const std::string& name);

}  // namespace script
