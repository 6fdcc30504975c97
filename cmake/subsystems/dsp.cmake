# Subsystem 6: the audio effects and their building blocks.

set(VEROD_SPEAKER_IRS
    ${CMAKE_SOURCE_DIR}/resources/ir/SpeakerIR_0A.flac
    ${CMAKE_SOURCE_DIR}/resources/ir/SpeakerIR_1A.flac
    ${CMAKE_SOURCE_DIR}/resources/ir/SpeakerIR_2A.flac
    ${CMAKE_SOURCE_DIR}/resources/ir/SpeakerIR_0B.flac
    ${CMAKE_SOURCE_DIR}/resources/ir/SpeakerIR_1B.flac
    ${CMAKE_SOURCE_DIR}/resources/ir/SpeakerIR_2B.flac)

juce_add_binary_data(verod_dsp_assets
    HEADER_NAME DSPAssets.h
    NAMESPACE DSPAssets
    SOURCES ${VEROD_SPEAKER_IRS})
set_target_properties(verod_dsp_assets PROPERTIES POSITION_INDEPENDENT_CODE ON)

verod_add_library(verod_dsp
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/DSP/Base/MixableEffectBase.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Base/VerodDspBase.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Blocks/BiquadDesign.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Blocks/DuckerStereo.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Blocks/PartitionedConvolution.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Blocks/ResponseConvolution.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Delay/VerodDelay.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Modulation/PitchModulator.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Modulation/VerodModulation.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Doubler/VerodDoubler.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/BitCrusher/CubeRootQuantiser.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/BitCrusher/MPEGCombFilter.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/BitCrusher/VerodBitCrusher.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Reverb/HallVerb.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Reverb/ReverbFDN8.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Reverb/BPBReverb.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Reverb/MultiVerb.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Reverb/VerodReverb.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Saturation/SaturationModels.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Saturation/MultiDirt.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Saturation/VerodSaturation.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Speaker/SpeakerStages.cpp
        ${CMAKE_SOURCE_DIR}/src/DSP/Speaker/VerodSpeaker.cpp
    LINKS verod_core verod_platform verod_dsp_assets)
verod_precompile_juce(verod_dsp)
# The speaker's convolution runs on FFTW in single precision, like the engine's transforms.
pkg_check_modules(VEROD_FFTW REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(verod_dsp PUBLIC PkgConfig::VEROD_FFTW)

# Regenerates the embedded impulse responses: make-speaker-irs resources/ir
verod_add_tool(make-speaker-irs
    SOURCES ${CMAKE_SOURCE_DIR}/tools/make-speaker-irs/main.cpp
    LINKS verod_juce
    UNTESTED)

verod_add_test(dsp_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/DSP/Base/MixableEffectBaseTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/BiquadDesignTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/DesignFrequencyTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/SmootherGenericTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/PeakFollowerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/DelayTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/DuckerStereoTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/PartitionedConvolutionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/ResponseConvolutionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/ThiranDelayLineTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/RingDelayLineTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Blocks/SweptDelayLineTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Delay/VerodDelayTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Modulation/VerodModulationTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Doubler/VerodDoublerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/BitCrusher/CubeRootQuantiserTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/BitCrusher/VerodBitCrusherTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Reverb/HallVerbTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Reverb/ReverbFDN8Test.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Reverb/BPBReverbTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Reverb/VerodReverbTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Saturation/SaturationModelsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Saturation/VerodSaturationTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/Speaker/VerodSpeakerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/RealTimeSafetyTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/ResetTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/DSP/EffectOutputTest.cpp
    LINKS verod_dsp verod_test_support)
verod_precompile_juce(dsp_tests)

verod_add_benchmark(dsp_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/DSP/EffectsBench.cpp
    LINKS verod_dsp)

# The effect slots' parameter sets sit on the parameter framework and drive the effects above.
verod_add_library(verod_effect_params
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Parameters/DspParamSet.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/ReverbParamSet.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/DelayParamSet.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/ModulationParamSet.cpp
    LINKS verod_parameters verod_dsp)

verod_add_test(effect_params_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Parameters/EffectParamSetsTest.cpp
    LINKS verod_effect_params)
