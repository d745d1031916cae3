#pragma once

// What the stack does with its core records besides reading and writing
// them: printers, merges, orderings, route makers, predicates and the shared
// constants. Include this one header.

#include "interfaces/core/core_types.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/thrift/core/AuthRecordPrinters.h"
#include "sdk/thrift/core/AuthTokenInitializer.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/RecordMerge.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/TidelinkConstants.h"
