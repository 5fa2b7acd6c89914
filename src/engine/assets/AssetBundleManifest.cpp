/*
 * Builds, queries and serialises the dependency lists of a set of bundles. Parallel vectors hold
 * one element per bundle, and a bundle's position in them stands for it in both kinds of
 * dependency list, while a map from name to position serves the lookups. Build derives the lists
 * from names and direct dependencies; Decode reads back the positions that Encode wrote and fills
 * the map last, through Index. The queries turn positions back into names.
 */
#include "engine/assets/AssetBundleManifest.h"

#include <functional>

#include "engine/core/Errors.h"
#include "engine/io/BinaryIO.h"

namespace engine {

// emplace leaves an existing key alone, so if a name stands twice in names_, lookups find its
// first position.
void AssetBundleManifest::Index()
{
    index_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], static_cast<std::uint32_t>(i));
}

// The first pass gives each name its position before the second resolves dependencies, so an entry
// may depend on one listed after it. The entry's own `all` is not read, since that list is worked
// out here.
std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Build(std::vector<Entry> entries)
{
    auto m = std::make_shared<AssetBundleManifest>();
    m->SetName("AssetBundleManifest");
    for (auto& e : entries) {
        if (m->index_.count(e.name)) throw ArgumentException("The bundle '" + e.name + "' is listed twice");
        m->index_.emplace(e.name, static_cast<std::uint32_t>(m->names_.size()));
        m->names_.push_back(e.name);
        m->variant_.push_back(e.hasVariant);
    }
    for (auto& e : entries) {
        std::vector<std::uint32_t> direct;
        for (auto& d : e.direct) {
            auto it = m->index_.find(d);
            if (it == m->index_.end())
                throw ArgumentException("The bundle '" + e.name + "' depends on '" + d + "', which is not listed");
            // A dependency that an entry names twice stays twice in direct_, but the walk below
            // puts it into all_ once.
            direct.push_back(it->second);
        }
        m->direct_.push_back(std::move(direct));
    }
    // Depth first, each dependency after its own; 1 marks the current path, 2 a bundle done.
    for (std::uint32_t root = 0; root < m->names_.size(); ++root) {
        // Fresh for each root, so that bundles finished in one walk are still collected in the
        // next.
        std::vector<int> state(m->names_.size(), 0);
        std::vector<std::uint32_t> all;
        // The root is on the path from the start and is not pushed, so it is missing from its own
        // list, and a bundle that depends on itself counts as a cycle.
        state[root] = 1;
        std::function<void(std::uint32_t)> visit = [&](std::uint32_t i) {
            for (std::uint32_t j : m->direct_[i]) {
                if (state[j] == 1)
                    throw ArgumentException("The dependencies of '" + m->names_[root] + "' form a cycle through '" +
                                            m->names_[j] + "'");
                if (state[j] == 2) continue;
                state[j] = 1;
                visit(j);
                state[j] = 2;
                // Pushed only after its own dependencies. If A needs B and C, and B needs C, the
                // walk from A pushes C, then B, then skips C as done: the list is C, B.
                all.push_back(j);
            }
        };
        visit(root);
        m->all_.push_back(std::move(all));
    }
    return m;
}

// Positions are not checked here: Build takes them from index_, and Decode refuses any that reach
// the bundle count.
std::vector<std::string> AssetBundleManifest::Names(const std::vector<std::uint32_t>& at) const
{
    std::vector<std::string> out;
    out.reserve(at.size());
    for (auto i : at) out.push_back(names_[i]);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const { return names_; }

std::vector<std::string> AssetBundleManifest::GetAllAssetBundlesWithVariant() const
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (variant_[i]) out.push_back(names_[i]);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& bundle) const
{
    auto it = index_.find(bundle);
    return it == index_.end() ? std::vector<std::string>() : Names(direct_[it->second]);
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const
{
    auto it = index_.find(bundle);
    return it == index_.end() ? std::vector<std::string>() : Names(all_[it->second]);
}

std::vector<unsigned char> AssetBundleManifest::Encode() const
{
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(names_.size()));
    for (std::size_t i = 0; i < names_.size(); ++i) {
        w.String(names_[i]);
        w.U8(variant_[i] ? 1 : 0);
    }
    // The lists follow after all the names, in the order direct, then all, for each bundle; Decode
    // relies on both orders.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        for (auto* list : {&direct_[i], &all_[i]}) {
            w.U32(static_cast<std::uint32_t>(list->size()));
            for (auto d : *list) w.U32(d);
        }
    }
    return w.Take();
}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Decode(std::span<const unsigned char> payload,
                                                                 const std::string& name)
{
    ByteReader r(payload, "Manifest '" + name + "'");
    auto m = std::make_shared<AssetBundleManifest>();
    m->SetName(name);
    std::uint32_t n = r.Count(5, "bundles");
    for (std::uint32_t i = 0; i < n; ++i) {
        m->names_.push_back(r.String());
        std::uint8_t flag = r.U8();
        if (flag > 1) r.Fail("bad variant flag of '" + m->names_.back() + "'");
        m->variant_.push_back(flag == 1);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        for (auto* lists : {&m->direct_, &m->all_}) {
            std::vector<std::uint32_t> list(r.Count(4, "dependencies"));
            // Both lists are taken as stored; the full one is not worked out again from the direct
            // one.
            for (auto& at : list) {
                at = r.U32();
                if (at >= n) r.Fail("a dependency of '" + m->names_[i] + "' names no bundle");
            }
            lists->push_back(std::move(list));
        }
    }
    if (!r.AtEnd()) r.Fail("unexpected bytes after the bundles");
    m->Index();
    return m;
}

}  // namespace engine
