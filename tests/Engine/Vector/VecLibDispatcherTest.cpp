#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

// Runs in a process of its own: nothing may install the table before this test does.
TEST(VecLibDispatcher, InstallsTheVectorLibraryFirstAndHonoursARequestForThePortableSet)
{
    EXPECT_EQ(vezVecLibGetCPUType(), -1);
    EXPECT_EQ(vezfRealAdd_I, nullptr);

    vezVecLibDispatcher(-1);
    EXPECT_EQ(vezVecLibGetCPUType(), 10) << "every x86-64 CPU runs the vector-library set";
    EXPECT_TRUE(bvezVecLibDispatcherInitialized.load());
    ASSERT_NE(vezfRealAdd_I, nullptr);
    ASSERT_NE(vezfFFTCreateInstance, nullptr);
    EXPECT_NE(vsqrt_I_MAC, nullptr) << "only the vector-library set provides it";
    EXPECT_EQ(vezReIdx(3, 8), 3);
    EXPECT_EQ(vezImIdx(3, 8), 11);
    EXPECT_EQ(vezImIdx(0, 8), 8) << "the Nyquist value sits in bin 0's imaginary place";

    const auto fastAdd = vezfRealAdd_I;
    for (int requested : {-1, 10, 11})
    {
        vezVecLibDispatcher(requested);
        EXPECT_EQ(vezVecLibGetCPUType(), 10) << "requested " << requested;
        EXPECT_EQ(vezfRealAdd_I, fastAdd) << "requested " << requested;
    }

    vezVecLibDispatcher(0);
    EXPECT_EQ(vezVecLibGetCPUType(), 0);
    EXPECT_NE(vezfRealAdd_I, fastAdd);
    EXPECT_EQ(vezReIdx(3, 8), 6);
    EXPECT_EQ(vezImIdx(3, 8), 7);
    EXPECT_EQ(vezImIdx(0, 8), 1);

    // Once the portable set is in, -1 and every code at or above 0 keep it.
    const auto portableAdd = vezfRealAdd_I;
    for (int requested : {-1, 0, 5, 10})
    {
        vezVecLibDispatcher(requested);
        EXPECT_EQ(vezVecLibGetCPUType(), 0) << "requested " << requested;
        EXPECT_EQ(vezfRealAdd_I, portableAdd) << "requested " << requested;
    }
}
