/*
 * Feeds byte streams to ValueTreeBinaryCheck::isWellFormed and expects it to accept what
 * juce::ValueTree writes and to refuse streams that are cut short, declare more than they hold or
 * go past its limits. Good input comes mainly from bytesOf, which runs JUCE's own writer, so the
 * checker is held to the real format. Most bad input is put together byte by byte with the
 * HostileTrees helpers. The hand-built nodes follow the order of the format: type name, property
 * count, properties, child count, children.
 */
#include "Core/Util/ValueTreeBinaryCheck.h"

#include "Support/HostileTrees.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cmath>

using HostileTrees::Bytes;

namespace
{
// The bytes are copied out because the stream owns its buffer and frees it on return.
Bytes bytesOf(const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream(stream);
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return Bytes(data, data + stream.getDataSize());
}

// A state using every kind of value the writer knows, nested a few levels.
juce::ValueTree everyKindOfValue()
{
    juce::ValueTree root("verod_state");
    juce::Array<juce::var> inner { 1, "two", 3.5 };
    juce::Array<juce::var> outer { juce::var(inner), juce::var(), true };
    // 1 << 40 does not fit in 32 bits, so it has to be written as a 64-bit value. The binary block
    // starts with a zero byte, so its length is given explicitly.
    root.setProperty("int", 7, nullptr)
        .setProperty("int64", static_cast<juce::int64>(1) << 40, nullptr)
        .setProperty("double", -2.25, nullptr)
        .setProperty("yes", true, nullptr)
        .setProperty("no", false, nullptr)
        .setProperty("text", "hello", nullptr)
        .setProperty("empty text", "", nullptr)
        .setProperty("binary", juce::var(juce::MemoryBlock("\0\1\2", 3)), nullptr)
        .setProperty("empty array", juce::Array<juce::var>(), nullptr)
        .setProperty("array", outer, nullptr);
    juce::ValueTree child("PARAM");
    child.setProperty("id", "gain", nullptr).setProperty("value", 0.5f, nullptr);
    child.appendChild(juce::ValueTree("GRANDCHILD"), nullptr);
    root.appendChild(child, nullptr);
    root.appendChild(juce::ValueTree("Delay"), nullptr);
    return root;
}

// Builds `depth` nodes without properties, each holding one child, around a final leaf. nested(2)
// is n, 0, 1, n, 0, 1, leaf, 0, 0: three nodes, with the leaf two levels below the root.
Bytes nested(int depth)
{
    Bytes bytes;
    for (int i = 0; i < depth; ++i)
    {
        HostileTrees::appendString(bytes, "n");
        HostileTrees::appendCompressedInt(bytes, 0);
        HostileTrees::appendCompressedInt(bytes, 1);
    }
    HostileTrees::appendString(bytes, "leaf");
    HostileTrees::appendCompressedInt(bytes, 0);
    HostileTrees::appendCompressedInt(bytes, 0);
    return bytes;
}

bool check(const Bytes& bytes)
{
    return ValueTreeBinaryCheck::isWellFormed(bytes.data(), bytes.size());
}
} // namespace

TEST(ValueTreeBinaryCheck, AcceptsWhatTheWriterWritesAtEveryDepthItAllows)
{
    const auto written = bytesOf(everyKindOfValue());
    EXPECT_TRUE(check(written));
    // Trailing bytes are never read, so they are no reason to refuse.
    auto padded = written;
    padded.push_back(0xff);
    EXPECT_TRUE(check(padded));
    EXPECT_TRUE(check(nested(ValueTreeBinaryCheck::k_maxDepth)));
    EXPECT_TRUE(check(HostileTrees::arrayDeclaring("verod_state", "processor_order", 0)));
}

// The writer leaves no spare byte at the end, so each prefix lacks something its counts promised.
// The buffer still holds the bytes beyond the given size, so a checker that read past that size
// could accept a prefix and fail here.
TEST(ValueTreeBinaryCheck, EveryTruncationOfAValidTreeIsRefused)
{
    const auto written = bytesOf(everyKindOfValue());
    for (std::size_t size = 0; size < written.size(); ++size)
        EXPECT_FALSE(ValueTreeBinaryCheck::isWellFormed(written.data(), size)) << size << " bytes";
}

TEST(ValueTreeBinaryCheck, RefusesCountsAndLengthsTheBytesCannotHold)
{
    using namespace HostileTrees;
    Bytes binaryBomb;
    appendString(binaryBomb, "verod_state");
    appendCompressedInt(binaryBomb, 1);
    appendString(binaryBomb, "blob");
    // The length comes before the value's type marker. Here it claims 2^31-1 bytes, while only the
    // marker 8 (binary) and the child count follow.
    appendCompressedInt(binaryBomb, 0x7fffffff);
    binaryBomb.push_back(8);
    appendCompressedInt(binaryBomb, 0);

    Bytes negativeProperties;
    appendString(negativeProperties, "verod_state");
    appendCompressedInt(negativeProperties, -1);
    appendCompressedInt(negativeProperties, 0);

    // The array says it holds one element but its length leaves no room for it.
    Bytes arrayOverrunsItsLength;
    appendString(arrayOverrunsItsLength, "verod_state");
    appendCompressedInt(arrayOverrunsItsLength, 1);
    appendString(arrayOverrunsItsLength, "list");
    // The length 3 is used up by the marker 7 and the count, which takes two bytes: a size byte of
    // 1, then the value 1. The next three bytes form a valid bool, so a check bounded only by the
    // end of the stream, not by the array's own length, would take it as the missing element.
    appendCompressedInt(arrayOverrunsItsLength, 3);
    arrayOverrunsItsLength.insert(arrayOverrunsItsLength.end(), { 7, 1, 1 }); // marker, count 1
    arrayOverrunsItsLength.insert(arrayOverrunsItsLength.end(), { 1, 1, 2 }); // a bool after the array
    appendCompressedInt(arrayOverrunsItsLength, 0);

    // Every child is really there, there are just more than any state of ours has.
    Bytes tooManyChildren;
    appendString(tooManyChildren, "verod_state");
    appendCompressedInt(tooManyChildren, 0);
    appendCompressedInt(tooManyChildren, ValueTreeBinaryCheck::k_maxChildren + 1);
    // The loop runs to k_maxChildren inclusive, which matches the declared k_maxChildren + 1. Each
    // child is complete in four bytes: the name "c" with its terminator, no properties, no
    // children. Only the cap can refuse this tree.
    for (int i = 0; i <= ValueTreeBinaryCheck::k_maxChildren; ++i)
        tooManyChildren.insert(tooManyChildren.end(), { 'c', 0, 0, 0 });

    // The framework's text form of a NaN is undefined behaviour.
    const auto nanValue = bytesOf(juce::ValueTree("preferences").setProperty("last_saved_name", std::nan(""), nullptr));
    const auto infiniteValue = bytesOf(juce::ValueTree("verod_state").setProperty("gain", HUGE_VAL, nullptr));

    // After the name "v", the size byte 0x05 announces a property count of five bytes, more than a
    // 32-bit int can need.
    const Bytes fiveByteCount { 'v', 0, 0x05, 1, 0, 0, 0, 0, 0 };

    struct Case
    {
        const char* label;
        Bytes bytes;
    };
    // Each entry should be refused for the reason in its label, which is printed when it is
    // accepted instead. The empty type { 0, 0, 0 } is otherwise a whole node: a bare string
    // terminator, no properties and no children.
    const Case cases[] = {
        { "39-byte preset: array declaring 2^31-1 elements", arrayDeclaring("verod_state", "processor_order", 0x7fffffff) },
        { "root declaring 2^30 children", childrenDeclaring("verod_state", 1 << 30) },
        { "root declaring 0x60000000 children", childrenDeclaring("verod_state", 0x60000000) },
        { "children beyond the cap, all present", tooManyChildren },
        { "negative children", childrenDeclaring("verod_state", -5) },
        { "array declaring two elements, holding none", arrayDeclaring("verod_state", "processor_order", 2) },
        { "binary value declaring 2 GB", binaryBomb },
        { "negative property count", negativeProperties },
        { "array elements overrun the array", arrayOverrunsItsLength },
        { "compressed int of five bytes", fiveByteCount },
        { "nested one level too deep", nested(ValueTreeBinaryCheck::k_maxDepth + 1) },
        { "empty type", Bytes { 0, 0, 0 } },
        { "NaN double", nanValue },
        { "infinite double", infiniteValue },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(check(c.bytes)) << c.label;
    // A null pointer has to be refused even with a size that claims ten readable bytes.
    EXPECT_FALSE(ValueTreeBinaryCheck::isWellFormed(nullptr, 10));
}
