# Subsystem 5: voice building blocks, play heads, the sample renderer and voice, the sampler
# with its prepare worker, and the phrase sequencer and player.
verod_add_library(verod_sampler
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Core/DSP/Effects/PanEffect.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/DSP/Effects/StateFadeEffect.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/DSP/Effects/XFadeEffect.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/SamplePlayHead.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/SampleRenderer.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/StandbyEnginePool.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/EngineCapacity.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/PlayableSample.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sampler/MidiBinding.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sampler/Sampler.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sampler/SamplerPrepareScheduler.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Util/RealtimeWorkerPool.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Util/ResidentMemory.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Phrase/Phrase.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Phrase/PhrasePlayer.cpp
    LINKS
        verod_core
        verod_banks
        verod_engine)

verod_add_test(verod_sampler_block_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/DSP/Effects/PanEffectTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/DSP/Effects/StateFadeEffectTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/DSP/Effects/XFadeEffectTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/DataStructure/CircularBufferTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sample/SamplePlayHeadTest.cpp
    LINKS verod_sampler)

verod_add_test(verod_sampler_phrase_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/Phrase/PhraseTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Phrase/PhrasePlayerTest.cpp
    LINKS verod_sampler)

# Samples with any tempo, key or audio, read from a fixture bank file; shared by the voice and
# sampler tests and the benchmark.
verod_add_library(verod_sampler_test_support
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Core/Sample/TestSamples.cpp
    LINKS verod_banks verod_test_fixtures)
target_include_directories(verod_sampler_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)

# Voices render through the real engine; their samples decode and resample on threads of
# their own, so the suite runs under ThreadSanitizer too.
verod_add_test(verod_sampler_voice_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/Sample/SampleRendererTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sample/PlayableSampleTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sample/StandbyEnginePoolTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sample/EngineCapacityTest.cpp
    LINKS verod_sampler verod_sampler_test_support verod_test_support
    THREADED)

verod_add_test(verod_sampler_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Core/Sampler/SamplerTest.cpp
    LINKS verod_sampler verod_sampler_test_support verod_test_support
    THREADED)

verod_add_test(verod_sampler_threaded_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Core/Sampler/SamplerThreadedTest.cpp
    LINKS verod_sampler verod_sampler_test_support verod_test_support
    THREADED)

verod_add_test(verod_realtime_worker_pool_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Core/Util/RealtimeWorkerPoolTest.cpp
    LINKS verod_sampler verod_test_support
    THREADED)

verod_add_test(verod_resident_memory_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Core/Util/ResidentMemoryTest.cpp
    LINKS verod_sampler)

verod_add_benchmark(verod_sampler_benchmark
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Core/SamplerBenchmark.cpp
    LINKS verod_sampler verod_sampler_test_support
    NO_MAIN)
