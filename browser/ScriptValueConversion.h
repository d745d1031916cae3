#pragma once

#include "ui/browser/found/PageMessage.h"
#include "ui/base/ScriptValue.h"

// The JavaScriptCore value type, declared without its headers.
typedef struct _JSCValue JSCValue;

namespace orbelle::browser {

// Turns a script message body into the UI's plain value. What exceeds the
// limits (a text or all texts of an array over maxMessageBytes, an array
// over maxArrayEntries) becomes "other", which no text or array handler
// accepts; a text whose length alone is over is refused before it is
// copied.
class ScriptValueConversion {
public:
    static ui::ScriptValue convert(JSCValue* value, const ui::PageMessageLimits& limits);
};

} // namespace orbelle::browser
