#pragma once

// Where content-rule lists are compiled, kept and installed: the engine's
// store on disk and the content manager the web views share. ContentRules
// decides what goes in; browser/WebKitContentRuleStore does the engine's
// part; tests use a fake. Main thread only; completions run there too.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbelle::ui {

class ContentRuleStore {
public:
    // One compiled list, ready to install.
    class CompiledList {
    public:
        virtual ~CompiledList() = default;
    };
    // The list, or null when it could not be compiled or loaded.
    using Ready = std::function<void(std::shared_ptr<CompiledList>)>;

    virtual ~ContentRuleStore() = default;

    // The digest of the source whose compiled copy the store keeps under
    // `identifier`; none when it keeps none.
    virtual std::optional<std::string> storedDigest(const std::string& identifier) const = 0;
    // The compiled copy kept under `identifier`.
    virtual void load(const std::string& identifier, Ready ready) = 0;
    // Compiles `source` and keeps it under `identifier` with its digest.
    virtual void compile(const std::string& identifier, const std::string& source, const std::string& digest,
                         Ready ready) = 0;

    // Into, and all out of, the content manager of the web views.
    virtual void install(const CompiledList& list) = 0;
    virtual void removeAllInstalled() = 0;
};

} // namespace orbelle::ui
