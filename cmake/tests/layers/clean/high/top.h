#pragma once
#include "low/base.h"
#include "db/error.h"
