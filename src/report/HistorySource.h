#pragma once
// The one place the report learns where its history reader lives.
#include "store/HistoryReader.h"
