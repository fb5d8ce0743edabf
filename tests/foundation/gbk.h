#pragma once
// Kept for the tests that include it by this path.
#include "support/gbk_text.h"
