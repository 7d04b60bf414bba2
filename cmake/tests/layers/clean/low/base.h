#pragma once
#include <string>
#include "low/other.h"
#include "high/elsewhere.h"  // a header of another tree in a folder of the same name
