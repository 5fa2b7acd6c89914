#pragma once
// What a content description may say: for each kind of JSON object in it, the keys it
// takes and what each means, the asset kinds and the typed field values. The packer reads
// its descriptions through these tables and refuses every other key, and docs/content.md
// is written from them (`truckcore docs`), so the reference and the checker cannot tell
// different stories.
#include <span>
#include <string>
#include <string_view>

#include "engine/core/TypeRegistry.h"

namespace pipeline {

struct ContentKey {
    std::string_view name;
    std::string_view meaning;
};

struct ContentObject {
    std::string_view name;   // what the reference calls it ("bundle", "text asset")
    std::string_view where;  // where it stands in a description ("bundles[i]")
    std::string_view about;  // a paragraph for the reference (may be empty)
    std::span<const ContentKey> keys;

    const ContentKey* Find(std::string_view key) const;
};

namespace content {

extern const ContentObject kDescription;
extern const ContentObject kBundle;
extern const ContentObject kPlainBundle;
extern const ContentObject kFile;
extern const ContentObject kResource;
extern const ContentObject kTemplateObject;
extern const ContentObject kComponent;
extern const ContentObject kSubmesh;
// One per asset kind, named by the kind ("text", "template", ...); each lists every key an
// asset of that kind takes, "kind" included.
extern const std::span<const ContentObject> kAssetKinds;
const ContentObject* FindAssetKind(std::string_view kind);
// The one-key objects that type a template field value ({"vector3": [x, y, z]}).
extern const std::span<const ContentKey> kValueTypes;

}  // namespace content

// How a template writes a value for a field of this shape (the registry's FieldInfo::shape):
// `{"vector3": [x, y, z]}`, "a number", ... For the reference and for the packer's errors.
std::string ValueForm(const engine::FieldValue& shape);

// docs/content.md: the tables above, then every registered component type with its
// fields and the value forms they take (the registry as the caller has filled it).
std::string ContentReference(const engine::TypeRegistry& types);

}  // namespace pipeline
