#pragma once
// The imaging library's geometry in one include: vectors, matrices, optional
// points, planes, lines and segments, triangle faces and face containers.
#include "Matrix.h"
#include "Maybe.h"
#include "TriFace.h"
#include "Vector.h"
