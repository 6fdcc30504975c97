#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

// Runs in a process of its own: nothing may install the table before this test does.
TEST(VecLibDispatcher, InstallsThePortableSetOnceAndKeepsIt)
{
    EXPECT_EQ(vezVecLibGetCPUType(), -1);
    EXPECT_EQ(vezfRealAdd_I, nullptr);

    vezVecLibDispatcher(-1);
    EXPECT_EQ(vezVecLibGetCPUType(), 0);
    EXPECT_TRUE(bvezVecLibDispatcherInitialized.load());
    ASSERT_NE(vezfRealAdd_I, nullptr);
    ASSERT_NE(vezfFFTCreateInstance, nullptr);
    EXPECT_EQ(vsqrt_I_MAC, nullptr) << "only a vector-library set provides it";
    EXPECT_EQ(vezReIdx(3, 8), 6);
    EXPECT_EQ(vezImIdx(3, 8), 7);
    EXPECT_EQ(vezImIdx(0, 8), 1) << "the Nyquist value sits in bin 0's imaginary place";

    const auto installedAdd = vezfRealAdd_I;
    for (int requested : {-1, 0, 10})
    {
        vezVecLibDispatcher(requested);
        EXPECT_EQ(vezVecLibGetCPUType(), 0) << "requested " << requested;
        EXPECT_EQ(vezfRealAdd_I, installedAdd);
    }
}
