# Subsystem 4: the time-stretch and pitch-shift engine (plain C++, no JUCE).
verod_add_library(verod_engine NO_JUCE
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Engine/Memory/vezAllocator.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorOperations.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorOperationsGeneric.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorOperationsVecLib.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorKernelsSse2.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorKernelsAvx2.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Fft/CvezfFFT_If.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Fft/CvezfFFTGen.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Fft/CvezfFFTFftw.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Fft/Rdft.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Fft/CvezfCcf_If.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Buffer/CBuffSrc.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Resample/CFastResample.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Core/CVorarorarCoreBase.cpp
        ${CMAKE_SOURCE_DIR}/src/Engine/Scheduler/CVorarorarV3Direct.cpp
    LINKS verod_platform)
# The array operations assume floating-point operations never trap (no FP exception handlers
# exist), so g++ may turn their selects into vector blends; NaN and Inf still behave as IEEE says.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorOperationsGeneric.cpp
    PROPERTIES COMPILE_OPTIONS -fno-trapping-math)
# The vector-library set: FFTW for the transforms, SLEEF for the vector maths. Only the AVX2
# kernels are built for AVX2; the dispatcher calls them after checking the CPU at run time.
pkg_check_modules(VEROD_VECLIB REQUIRED IMPORTED_TARGET fftw3f sleef)
target_link_libraries(verod_engine PRIVATE PkgConfig::VEROD_VECLIB)
# No contraction: the kernels fuse a multiply and an add only where they say so (mulAdd).
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorKernelsSse2.cpp
    PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/Engine/Vector/VectorKernelsAvx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=off")

# The audio-thread guard, and the allocation counter and refusal on top of it; any suite may link
# it to prove a path allocation-free and wait-free, or to fail one allocation of a thread. Exported symbols let its backtraces name our functions.
if(NOT TARGET verod_test_support)
    add_library(verod_test_support STATIC
        ${CMAKE_SOURCE_DIR}/tests/Support/AudioThreadGuard.cpp
        ${CMAKE_SOURCE_DIR}/tests/Support/AllocationCounter.cpp
        ${CMAKE_SOURCE_DIR}/tests/Support/RefusedAllocations.cpp
        ${CMAKE_SOURCE_DIR}/tests/Support/AllocationRefusal.cpp)
    target_include_directories(verod_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(verod_test_support PRIVATE verod_warnings PUBLIC ${CMAKE_DL_LIBS})
    target_link_options(verod_test_support INTERFACE -rdynamic)
endif()

# The dispatcher's before/after state needs a process in which nothing installed the table yet.
verod_add_test(engine_dispatcher_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Engine/Vector/VecLibDispatcherTest.cpp
    LINKS verod_engine)

verod_add_test(engine_dispatcher_threaded_tests THREADED
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Engine/Vector/VecLibDispatcherThreadedTest.cpp
    LINKS verod_engine)

verod_add_test(engine_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Engine/Memory/vezAllocatorTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Vector/VectorOperationsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Vector/VectorKernelsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Fft/CvezfFFTGenTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Fft/CvezfFFTFftwTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Fft/CvezfCcf_IfTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Buffer/CBuffSrcTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Resample/CFastResampleTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Core/CVorarorarCoreBaseTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Scheduler/CVorarorarV3DirectTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/EngineAllocationTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Support/AllocationCounterTest.cpp
    LINKS verod_engine verod_test_support)

verod_add_benchmark(engine_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Engine/EngineBench.cpp
    LINKS verod_engine)

# ---- Phase vocoder, PSOLA, band split, cores and the engine interface ----
target_sources(verod_engine PRIVATE
    ${CMAKE_SOURCE_DIR}/src/Engine/Psola/CPitchMarks.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Psola/CSimpleFIRFilter.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Psola/CPSOLAAnalysis.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Psola/CPSOLASynthesis.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Split/CSpectralEnvelopeV3.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Split/CFFTSplitV3.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PhaseVocoder/PhaseVocoderCommon.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PhaseVocoder/CPhaseVocoderV3Base.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PhaseVocoder/CPhaseVocoderV3.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PhaseVocoder/CPhaseVocoderV3Onsets.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PhaseVocoder/CPhaseVocoderV3AuxPath.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PhaseVocoder/OverlapAddGain.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Core/RUrevavuzoZarU3Ravi.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Core/CVorarorarProCore.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Interface/CVorarorarProV3Direct.cpp)

# Offline rendering through one engine instance, shared by the tool, the quality tests and the
# benchmark.
add_library(verod_offline_stretch STATIC ${CMAKE_SOURCE_DIR}/tools/verod-stretch/OfflineStretch.cpp)
target_include_directories(verod_offline_stretch PUBLIC ${CMAKE_SOURCE_DIR}/tools/verod-stretch)
target_link_libraries(verod_offline_stretch PRIVATE verod_warnings PUBLIC verod_engine)

verod_add_tool(verod-stretch
    SOURCES
        ${CMAKE_SOURCE_DIR}/tools/verod-stretch/Main.cpp
        ${CMAKE_SOURCE_DIR}/tools/verod-stretch/WavFile.cpp
    LINKS verod_offline_stretch)

verod_add_test(engine_stretch_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Engine/Psola/CPitchMarksTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Psola/CPSOLASynthesisTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Psola/CPSOLAAnalysisTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Split/CFFTSplitV3Test.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PhaseVocoder/CPhaseVocoderV3Test.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PhaseVocoder/PhaseVocoderCommonTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PhaseVocoder/OverlapAddGainTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Core/RUrevavuzoZarU3RaviTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Core/CVorarorarProCoreTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Interface/CVorarorarProV3DirectTest.cpp
    LINKS verod_engine verod_test_support)

verod_add_test(engine_quality_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Engine/EngineQualityTest.cpp
    LINKS verod_offline_stretch)

# The golden figures were recorded with the portable set, which this process installs alone.
verod_add_test(engine_golden_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Engine/EngineGoldenTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PhaseVocoder/CPhaseVocoderV3FingerprintTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PhaseVocoder/CPhaseVocoderV3mobileFingerprintTest.cpp
    LINKS verod_offline_stretch)

# Renders through the vector-library set, then through the portable set: one process, in order.
verod_add_test(engine_veclib_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Engine/EngineVectorLibraryTest.cpp
    LINKS verod_offline_stretch)

# Whole-engine speed, memory and quality; with VEROD_PEERS also for the peer libraries (only this
# benchmark ever links them).
verod_add_benchmark(engine_stretch_bench NO_MAIN
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Engine/StretchEngineBench.cpp
    LINKS verod_offline_stretch)
if(VEROD_BENCH AND VEROD_PEERS)
    pkg_check_modules(VEROD_PEER_LIBS REQUIRED IMPORTED_TARGET rubberband soundtouch)
    target_link_libraries(engine_stretch_bench PRIVATE PkgConfig::VEROD_PEER_LIBS)
    target_compile_definitions(engine_stretch_bench PRIVATE VEROD_WITH_PEERS)
endif()

# Pages written and CPU time of one engine reset after a long note.
verod_add_benchmark(engine_reset_bench NO_MAIN
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Engine/EngineResetBench.cpp
    LINKS verod_engine)

verod_add_test(verod_stretch_tool_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Tools/VerodStretchTest.cpp
    LINKS verod_juce)
target_compile_definitions(verod_stretch_tool_tests PRIVATE VEROD_STRETCH_TOOL="$<TARGET_FILE:verod-stretch>")
add_dependencies(verod_stretch_tool_tests verod-stretch)

verod_add_test(verod_wav_file_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Tools/WavFileTest.cpp
        ${CMAKE_SOURCE_DIR}/tools/verod-stretch/WavFile.cpp)
target_include_directories(verod_wav_file_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/verod-stretch)

verod_add_test(engine_stretch_threaded_tests THREADED
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Engine/Interface/CVorarorarProV3DirectThreadedTest.cpp
    LINKS verod_offline_stretch)

# ---- Windowed-sinc resampler, biquad equaliser, pitch tracking and the mobile core ----
target_sources(verod_engine PRIVATE
    ${CMAKE_SOURCE_DIR}/src/Engine/Eq/CEQ.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Resample/CResampleBase.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Resample/CResampleKind.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Resample/ResampleInterface.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PitchTrack/CPTAnalysisNew.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PitchTrack/CPTPreProcess.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PitchTrack/CPitchTrack.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/PhaseVocoder/CPhaseVocoderV3mobile.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Core/CVorarorarEffV3mobileCore.cpp
    ${CMAKE_SOURCE_DIR}/src/Engine/Psola/CPSOLAAnalysisRT.cpp)

verod_add_test(engine_pitch_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Engine/Eq/CEQTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Resample/CResampleBaseTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PitchTrack/CPTAnalysisNewTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PitchTrack/CPitchTrackTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/PhaseVocoder/CPhaseVocoderV3mobileTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Core/CVorarorarEffV3mobileCoreTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Engine/Psola/CPSOLAAnalysisRTTest.cpp
    LINKS verod_engine verod_test_support)

verod_add_test(engine_mobile_quality_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Engine/EngineMobileQualityTest.cpp
    LINKS verod_offline_stretch)

verod_add_benchmark(engine_tracker_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Engine/TrackerAndMobileBench.cpp
    LINKS verod_offline_stretch)
