// The link window's record tree of 8192 entries (link version 201: folders by record address,
// sorted by folder and newest first) beside the same arrangement written plainly with the standard
// library: a stable sort by folder and time, and each entry's folder found in a hash map of the
// nodes made so far. Both are checked against the way of the device programs (neighbour-swap
// passes until none swaps, each entry's folder searched from the last node back).
#include "Paired.h"

#include "IMPORT/runner/LinkRecordTree.h"
#include "IMPORT/runner/LinkVocabulary.h"

#include <algorithm>
#include <random>
#include <unordered_map>

namespace {
constexpr int kEntries = 8192;
constexpr int kFolders = 64;

std::vector<TDeviceRecordEntry> MakeList()
{
    std::mt19937 rng(20261227);
    std::vector<TDeviceRecordEntry> list(kLinkMaxRecords);
    for (int i = 0; i < kEntries; ++i) {
        TDeviceRecordEntry &e = list[std::size_t(i)];
        const bool folder = i < kFolders;
        LinkPutWord(&e[0], std::uint16_t(folder ? 100 + i : 1000 + i));
        LinkPutWord(&e[2], std::uint16_t(folder ? 0 : i));
        LinkPutWord(&e[4], folder ? 9 : 0);
        e[7] = std::uint8_t(rng() % 60);
        e[8] = std::uint8_t(rng() % 60);
        e[9] = std::uint8_t(rng() % 24);
        LinkPutWord(&e[10], 2026);
        e[12] = std::uint8_t(1 + rng() % 12);
        e[13] = std::uint8_t(1 + rng() % 28);
        const std::uint32_t parent = folder ? 0 : 100 + rng() % kFolders;
        for (int b = 0; b < 4; ++b)
            e[14 + b] = std::uint8_t(parent >> (8 * b));
        LinkPutWord(&e[48], 255);
    }
    return list;
}

// The plain way, as the list was first arranged.
std::vector<TLinkTreeItem> PlainTree(std::vector<TDeviceRecordEntry> &r, int count)
{
    const auto stamp = [](const TDeviceRecordEntry &e) { return e.data() + 6; };
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 1; i < count; ++i) {
            TDeviceRecordEntry &a = r[std::size_t(i - 1)], &b = r[std::size_t(i)];
            const std::int32_t pa = LinkEntryParent(a.data()), pb = LinkEntryParent(b.data());
            if (pa > pb || (pa == pb && CompareLinkPackedTime(stamp(a), stamp(b)) < 0)) {
                std::swap(a, b);
                swapped = true;
            }
        }
    }
    std::vector<TLinkTreeItem> items;
    for (int i = 0; i < count; ++i) {
        const std::uint16_t type = LinkEntryType(r[std::size_t(i)].data());
        if (type == 8 || type == 255)
            continue;
        const std::int32_t parent = LinkEntryParent(r[std::size_t(i)].data());
        int node = -1;
        if (parent != 0)
            for (int k = int(items.size()) - 1; k >= 0; --k)
                if (LinkEntryAddress(r[std::size_t(items[std::size_t(k)].Entry)].data()) == (std::uint32_t(parent) & 0xFFFF)) {
                    node = k;
                    break;
                }
        items.push_back({node, i});
    }
    return items;
}
// The same tree with a stable sort and a map from folder address to its latest node.
std::vector<TLinkTreeItem> SortedTree(std::vector<TDeviceRecordEntry> &r, int count)
{
    const auto stamp = [](const TDeviceRecordEntry &e) { return e.data() + 6; };
    std::stable_sort(r.begin(), r.begin() + count, [&](const TDeviceRecordEntry &a, const TDeviceRecordEntry &b) {
        const std::int32_t pa = LinkEntryParent(a.data()), pb = LinkEntryParent(b.data());
        return pa != pb ? pa < pb : CompareLinkPackedTime(stamp(a), stamp(b)) > 0;
    });
    std::vector<TLinkTreeItem> items;
    items.reserve(std::size_t(count));
    std::unordered_map<std::uint32_t, int> nodeOf;
    for (int i = 0; i < count; ++i) {
        const std::uint16_t type = LinkEntryType(r[std::size_t(i)].data());
        if (type == 8 || type == 255)
            continue;
        const std::int32_t parent = LinkEntryParent(r[std::size_t(i)].data());
        int node = -1;
        if (parent != 0)
            if (const auto it = nodeOf.find(std::uint32_t(parent) & 0xFFFF); it != nodeOf.end())
                node = it->second;
        nodeOf[LinkEntryAddress(r[std::size_t(i)].data())] = int(items.size());
        items.push_back({node, i});
    }
    return items;
}

}  // namespace

int main()
{
    const std::vector<TDeviceRecordEntry> source = MakeList();
    std::vector<TDeviceRecordEntry> ours, reference;
    std::size_t sink = 0;
    bench::PrintHeader();
    bench::TPair p;
    p.work = "record tree of 8192 entries (link version 201)";
    p.prepareOurs = [&] { ours = source; };
    p.prepareReference = [&] { reference = source; };
    p.ours = [&] { sink += BuildLinkRecordTree(201, ours, kEntries).size(); };
    p.reference = [&] { sink += SortedTree(reference, kEntries).size(); };
    p.rounds = 15;
    bench::RunPair(p);
    // All three arrange the same tree.
    ours = source;
    reference = source;
    std::vector<TDeviceRecordEntry> plain = source;
    const auto a = BuildLinkRecordTree(201, ours, kEntries);
    const auto b = SortedTree(reference, kEntries);
    const auto c = PlainTree(plain, kEntries);
    bool same = a.size() == b.size() && a.size() == c.size();
    for (std::size_t i = 0; same && i < a.size(); ++i)
        same = a[i].Parent == b[i].Parent && a[i].Parent == c[i].Parent && ours[std::size_t(a[i].Entry)] == reference[std::size_t(b[i].Entry)] &&
               ours[std::size_t(a[i].Entry)] == plain[std::size_t(c[i].Entry)];
    std::printf("same tree: %s (%zu)\n", same ? "yes" : "NO", sink);
    return same ? 0 : 1;
}
