#include "streaming/StreamingTypes.h"

#include "engine/core/TypeRegistry.h"
#include "streaming/SceneCameraDetector.h"
#include "streaming/SceneObjectLoadController.h"
#include "streaming/SceneTransformDetector.h"

void RegisterStreamingTypes()
{
    auto& r = engine::TypeRegistry::Instance();
    // The camera detectors find their camera when they start; what they keep of their
    // motion is state, not configuration.
    r.Register<SceneCameraDetector>("SceneCameraDetector");
    r.Register<SceneCameraExDetector>("SceneCameraExDetector")
        .Field("horizontalExtDis", &SceneCameraExDetector::horizontalExtDis)
        .Field("topExtDis", &SceneCameraExDetector::topExtDis)
        .Field("bottomExtDis", &SceneCameraExDetector::bottomExtDis);
    r.Register<SceneTransformDetector>("SceneTransformDetector")
        .Field("detectorSize", &SceneTransformDetector::detectorSize);
    r.Register<SceneTransformExDetector>("SceneTransformExDetector")
        .Base<SceneTransformDetector>()
        .Field("leftExtDis", &SceneTransformExDetector::leftExtDis)
        .Field("rightExtDis", &SceneTransformExDetector::rightExtDis)
        .Field("topExtDis", &SceneTransformExDetector::topExtDis)
        .Field("bottomExtDis", &SceneTransformExDetector::bottomExtDis);
    // Initialised by the tree component that it belongs to, not by its scene fields.
    r.Register<SceneObjectLoadController>("SceneObjectLoadController");
}
