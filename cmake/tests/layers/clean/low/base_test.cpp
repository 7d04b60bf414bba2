#include "high/top.h"  // tests may include from any folder
