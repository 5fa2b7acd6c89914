// The bundle manager with its loaders, against a real installed package (a zip file) and
// the device cache: initialisation, batches, dependencies, priorities, failures, the cache
// and the unused-bundle sweep.
#include <gtest/gtest.h>

#include "BundleFixture.h"
#include "bundles/MobileAssetBundleLoader.h"
#include "engine/core/Time.h"

using namespace bundletest;

namespace {

// Positions of log lines that contain part, in order.
std::vector<std::size_t> Where(const engine::CaptureLogSink& log, std::string_view part)
{
    std::vector<std::size_t> at;
    // Positions count from the start of the log, so results of two calls can be compared only if
    // the log is not cleared between them.
    auto records = log.Records();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].text.find(part) != std::string::npos) at.push_back(i);
    return at;
}

}  // namespace

TEST_F(BundleFixture, InitReadsTheDependencyFileFromThePackageOnceAndThenFromTheCache)
{
    Ship(Chain(), pipeline::DepForm::Binary);
    WriteFile(persistent / "version.bin", Bytes("7\n"));  // as the bootstrap records the installed package
    auto m = NewManager();
    std::vector<std::string> calls;
    // All three calls come while the file is still being read, so their callbacks are queued. The
    // middle one throws, which would cut off "second" if the list were run without a guard for
    // each callback.
    m->Init([&] { calls.push_back("first"); });
    m->Init([&] { throw std::runtime_error("a failing init callback"); });
    m->Init([&] { calls.push_back("second"); });
    // Init returns before the package has been read; the callbacks wait for later frames.
    EXPECT_EQ(m->InitState, EnumInitState::Loading);
    EXPECT_TRUE(calls.empty());
    RunUntil([&] { return m->InitState == EnumInitState::Finish; });
    // A failing callback is logged; the rest of the list still runs.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(Logged("a failing init callback"));
    ASSERT_TRUE(m->depInfoReader());
    EXPECT_EQ(m->depInfoReader()->size(), 4u);
    EXPECT_EQ(*m->GetAssetBundleFullName("wheels"), "wheels.ab");
    // The package's copy is cached for every later start.
    EXPECT_EQ(ReadFile(CachedDepFile()), pipeline::DepFileWriter::Write(Records(Chain()), pipeline::DepForm::Binary));
    // Once finished, Init calls back at once.
    bool now = false;
    m->Init([&] { now = true; });
    EXPECT_TRUE(now);

    // The same package without dep.all: the cached copy is what a new manager reads.
    pipeline::PackageWriter empty;
    // The package is rewritten with an unrelated file, so the four records the second manager
    // reports can only come from the cache.
    empty.AddAsset("other.txt", Bytes("x"));
    empty.Write(apk.string());
    auto second = ReadyManager();
    ASSERT_TRUE(second->depInfoReader());
    EXPECT_EQ(second->depInfoReader()->size(), 4u);
}

TEST_F(BundleFixture, MissingDependencyFileStillFinishesAndEveryLoadFails)
{
    pipeline::PackageWriter empty;
    empty.AddAsset("other.txt", Bytes("x"));
    empty.Write(apk.string());
    // ReadyManager waits for Init to call back, so getting past this line already shows that a
    // missing file does not block the start.
    auto m = ReadyManager();
    EXPECT_TRUE(Logged(CachedDepFile().string() + " not exist!"));
    // No reader at all, as opposed to an empty one, so callers have to check for null.
    EXPECT_FALSE(m->depInfoReader());
    Got got;
    m->Load("Assets/Models/Truck.entity", got.Handler());
    EXPECT_FALSE(got.called);  // never inside Load
    RunUntil([&] { return got.called; });
    EXPECT_FALSE(got.record);
    EXPECT_TRUE(Logged("Cant load AB : "));
    EXPECT_FALSE(m->isCurrentLoading());
}

TEST_F(BundleFixture, RequestsBeforeTheDependencyFileWasReadWaitForIt)
{
    Ship(Chain());
    auto m = NewManager();
    // Keyed by request, so the size counts distinct answers. A miss counts too: MainText gives ""
    // for a null record and the entry is still made.
    std::map<std::string, std::string> got;
    auto note = [&](const std::string& what) {
        // The name is captured by value because the handler outlives this call; the map is
        // captured by reference and outlives the handlers.
        return [&got, what](const AssetBundleInfoPtr& r) { got[what] = MainText(r); };
    };
    // Before Init, and while the package's copy is being read (a first start).
    EXPECT_FALSE(m->Load("Assets/UI/Hud.entity", note("hud")));
    m->Init(nullptr);
    EXPECT_EQ(m->InitState, EnumInitState::Loading);
    m->Load("Assets/Models/Wheels.entity", 5, note("wheels"));
    m->Load("Assets/Nothing", note("nothing"));
    RunUntil([&] { return got.size() == 3; });
    EXPECT_EQ(got, (std::map<std::string, std::string>{
                       {"hud", "content of hud.ab"}, {"wheels", "content of wheels.ab"}, {"nothing", ""}}));
    // CreateLoader returns the loader kept for that name, so this reads the priority the request
    // was given.
    EXPECT_EQ(m->CreateLoader("wheels.ab")->prority(), 5);  // the waiting request kept its priority
    EXPECT_FALSE(m->isCurrentLoading());

    // Abandoned by RemoveAll: never answered.
    auto second = NewManager("Second");
    bool called = false;
    second->Load("Assets/UI/Hud.entity", [&](const AssetBundleInfoPtr&) { called = true; });
    // Drops the waiting request before Init; the manager must still be able to start afterwards.
    second->RemoveAll();
    bool ready = false;
    second->Init([&] { ready = true; });
    RunUntil([&] { return ready; });
    // A few frames past the start give a wrongly kept request time to answer.
    Frames(3);
    EXPECT_FALSE(called);
}

TEST_F(BundleFixture, FirstLoadComesFromThePackageAndWritesTheCacheTheNextReadsTheCache)
{
    Ship(Chain());
    auto m = ReadyManager();
    // Stops the repeating sweep, so that the explicit call below is the one that unloads.
    m->CancelInvoke("CheckUnusedBundle");
    Got got;
    auto loader = m->Load("assets/ui/HUD.entity", got.Handler());
    RunUntil([&] { return got.called; });
    ASSERT_TRUE(got.record);
    EXPECT_EQ(MainText(got.record), "content of hud.ab");
    EXPECT_EQ(got.record->bundleName, "hud.ab");
    EXPECT_TRUE(got.record->isReady());
    EXPECT_EQ(loader->state, LoadState::State_Complete);
    EXPECT_TRUE(Logged("安装包加载 = jar:file://" + apk.string() + "!/assets/AssetBundles/hud.ab"));
    EXPECT_TRUE(Logged("write = " + CachedBundle("hud.ab").string()));
    // The cache keeps the enciphered bytes as they came.
    auto cached = ReadFile(CachedBundle("hud.ab"));
    ASSERT_FALSE(cached.empty());
    EXPECT_TRUE(Encryp::ExsitHeader(cached));
    EXPECT_FALSE(m->isCurrentLoading());

    // Unused after the minimum life: the sweep disposes it and the loader starts over.
    Frames(5 * 30 + 10);
    m->UnloadUnusedBundle(false);
    EXPECT_EQ(m->loadedCount(), 0u);
    // The loader object stays but goes back to its first state and drops its record, which lets
    // the next Load run it again.
    EXPECT_EQ(loader->state, LoadState::State_None);
    EXPECT_FALSE(loader->bundleInfo);

    // Cleared so that the check for no package read covers the second load alone.
    log->Clear();
    Got again;
    auto sameLoader = m->Load("Assets/UI/Hud.entity", again.Handler());
    EXPECT_EQ(sameLoader, loader);  // loaders are kept for the manager's life
    RunUntil([&] { return again.called; });
    ASSERT_TRUE(again.record);
    EXPECT_NE(again.record, got.record);  // a new record
    // The test still holds the old record, so the object exists, but it is disposed and no longer
    // of use.
    EXPECT_TRUE(got.record->isDisposed());
    EXPECT_TRUE(Logged("_assetBundleCachedFile = " + CachedBundle("hud.ab").string()));
    EXPECT_FALSE(Logged("安装包加载"));
    EXPECT_EQ(MainText(again.record), "content of hud.ab");
}

TEST_F(BundleFixture, DependenciesLoadFirstEachOnceAndAreCountedByTheirDependants)
{
    Ship(Chain());
    auto m = ReadyManager();
    Got truck, wheels;
    m->Load("Assets/Models/Truck.entity", truck.Handler());
    m->Load("Assets/Models/Wheels.entity", wheels.Handler());
    RunUntil([&] { return truck.called && wheels.called; });
    ASSERT_TRUE(truck.record);
    ASSERT_TRUE(wheels.record);
    // Three reads in all: paint, wheels and truck. Wheels is both requested and a dependency of
    // truck, and is still read once.
    EXPECT_EQ(CountLogged("安装包加载"), 3);  // paint once, for both dependants
    // Each file is read only after its dependencies have completed.
    auto paintRead = Where(*log, "AssetBundles/paint.ab");
    auto wheelsRead = Where(*log, "安装包加载 = jar:file://" + apk.string() + "!/assets/AssetBundles/wheels.ab");
    auto truckRead = Where(*log, "安装包加载 = jar:file://" + apk.string() + "!/assets/AssetBundles/truck.ab");
    ASSERT_FALSE(paintRead.empty());
    ASSERT_EQ(wheelsRead.size(), 1u);
    ASSERT_EQ(truckRead.size(), 1u);
    // The read lines are logged in the order the reads start, so comparing positions gives paint,
    // then wheels, then truck.
    EXPECT_LT(paintRead.front(), wheelsRead.front());
    EXPECT_LT(wheelsRead.front(), truckRead.front());
    auto paint = m->GetLoadedRecord("paint.ab");
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->refCount(), 2);  // truck and wheels
    // Held by truck alone; the test's own request does not count as a use.
    EXPECT_EQ(wheels.record->refCount(), 1);
    EXPECT_EQ(truck.record->deps().size(), 2u);
    EXPECT_EQ(paint->readyTime(), 0.0f);  // only a dependency: protected by its dependants

    // Nothing uses them: the sweep unloads the dependants, and then what they held, in
    // one call.
    m->CancelInvoke("CheckUnusedBundle");
    // Six seconds, past the minimum life of the two requested bundles.
    Frames(6 * 30);
    m->UnloadUnusedBundle(false);
    // Truck goes first and releases wheels and paint; wheels then releases paint, whose count
    // falls from 2 to 0. One call has to follow this chain to its end.
    EXPECT_EQ(m->loadedCount(), 0u);
}

TEST_F(BundleFixture, TwoRequestsBeforeTheLoadShareItAndALoadedBundleAnswersNextPass)
{
    Ship(Chain());
    auto m = ReadyManager();
    std::vector<std::string> order;
    AssetBundleInfoPtr first, second;
    m->Load("Assets/UI/Hud.entity", [&](const AssetBundleInfoPtr& r) {
        order.push_back("first");
        first = r;
    });
    // One frame passes, so the second request arrives after the first has been taken up.
    Frames(1);
    m->Load("Assets/UI/Hud.entity", [&](const AssetBundleInfoPtr& r) {
        order.push_back("second");
        second = r;
    });
    RunUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(first, second);
    // Counts package reads: the second request joined the load and did not start another.
    EXPECT_EQ(CountLogged("安装包加载"), 1);
    EXPECT_FALSE(m->isCurrentLoading());

    bool called = false;
    AssetBundleInfoPtr third;
    m->Load("Assets/UI/Hud.entity", [&](const AssetBundleInfoPtr& r) {
        called = true;
        third = r;
    });
    // Even a bundle that is already loaded is not answered inside Load, so a caller can finish its
    // own setup first. The request opens a batch of its own, which closes in the next frame.
    EXPECT_FALSE(called);
    EXPECT_TRUE(m->isCurrentLoading());
    Frames(1);
    EXPECT_TRUE(called);
    EXPECT_EQ(third, first);
    EXPECT_FALSE(m->isCurrentLoading());
}

TEST_F(BundleFixture, QueuedLoadersStartByPriorityThenInCreationOrder)
{
    std::vector<BundleSpec> specs;
    // No bundle has dependencies, so nothing but priority and creation order can affect the
    // sequence.
    for (const char* n : {"a", "b", "c", "d", "e"})
        specs.push_back({std::string("Assets/") + n, std::string(n) + ".ab", {}});
    Ship(specs);
    auto m = ReadyManager();
    int done = 0;
    auto count = [&](const AssetBundleInfoPtr&) { ++done; };
    // No frame passes between these calls, so all five wait in the queue together. The order is 9
    // (d), then the two 5s (b before e), then the two 0s (a before c).
    m->Load("Assets/a", 0, count);
    m->Load("Assets/b", 5, count);
    m->Load("Assets/c", 0, count);
    m->Load("Assets/d", 9, count);
    m->Load("Assets/e", 5, count);
    RunUntil([&] { return done == 5; });
    std::vector<std::string> started;
    // Keeps the lines that begin with the package-read marker and takes their last four
    // characters, which is the whole file name because the names are one letter long.
    for (auto& r : log->Records())
        if (r.text.rfind("安装包加载", 0) == 0) started.push_back(r.text.substr(r.text.size() - 4));
    EXPECT_EQ(started, (std::vector<std::string>{"d.ab", "b.ab", "e.ab", "a.ab", "c.ab"}));
}

TEST_F(BundleFixture, PriorityIsRaisedOntoDependenciesAndNotLoweredAgain)
{
    Ship(Chain());
    auto m = ReadyManager();
    Got paint, truck;
    // Paint is queued at 5 and then needed by truck at 10, which must raise it; otherwise the
    // urgent load would wait behind other work for its dependency.
    auto paintLoader = m->Load("Assets/Materials/Paint.mat", 5, paint.Handler());
    auto truckLoader = m->Load("Assets/Models/Truck.entity", 10, truck.Handler());
    RunUntil([&] { return paint.called && truck.called; });
    EXPECT_EQ(truckLoader->prority(), 10);
    EXPECT_EQ(paintLoader->prority(), 10);
    // Guards the index below; the dependency loaders stand in the order the record names them.
    ASSERT_EQ(truckLoader->depLoaders.size(), 2u);
    EXPECT_EQ(truckLoader->depLoaders[0]->prority(), 10);  // wheels
}

TEST_F(BundleFixture, FailuresEndTheBatchAndAFailedPackageReadStaysFailed)
{
    // dep.all describes ghost.ab, which the package does not carry.
    auto specs = Chain();
    // Ships a complete package first; below, the dependency file is replaced by one that also
    // describes ghost.ab, while no file of that name is added.
    Ship(specs);
    std::vector<BundleSpec> described = specs;
    // Ghost has one dependency that is described nowhere and one that loads normally, so both
    // kinds are met in a single load.
    described.push_back({"Assets/Ghost.entity", "ghost.ab", {"nowhere.ab", "hud.ab"}});
    package.AddAsset("AssetBundles/dep.all",
                     pipeline::DepFileWriter::Write(Records(described), pipeline::DepForm::Text));
    package.Write(apk.string());
    auto m = ReadyManager();

    Got ghost;
    m->Load("Assets/Ghost.entity", ghost.Handler());
    RunUntil([&] { return ghost.called; });
    // A package read that fails gives a null record, unlike a damaged cached file, which gives a
    // record with no bundle.
    EXPECT_FALSE(ghost.record);
    EXPECT_TRUE(Logged("Cant load AB : ghost.ab"));
    int missWarnings = 0;  // the undescribed dependency: a loader with no name
    // Adds 1 for each line that equals the text exactly; the warning for ghost.ab carries a name
    // and is not counted.
    for (auto& r : log->Records()) missWarnings += r.text == "Cant load AB : ";
    EXPECT_EQ(missWarnings, 1);
    EXPECT_TRUE(m->GetLoadedRecord("hud.ab"));  // the described dependency loaded all the same
    EXPECT_FALSE(m->isCurrentLoading());

    log->Clear();
    Got again;
    m->Load("Assets/Ghost.entity", again.Handler());
    // One frame is enough because the loader remembers its failure and does not read again.
    Frames(1);
    EXPECT_TRUE(again.called);
    EXPECT_FALSE(again.record);
    EXPECT_FALSE(Logged("安装包加载"));  // failed once, fails at once
}

TEST_F(BundleFixture, CachedFilesThatAreEmptyOrDoNotDecipherCompleteWithAnEmptyRecord)
{
    Ship(Chain());
    auto m = ReadyManager();
    // Cached copies that a crash or another password left behind.
    WriteFile(CachedBundle("hud.ab"), {});
    // After the ten-character header come 16 bytes, one whole AES block, so the length alone does
    // not rule it out.
    auto garbage = Bytes("AESEncrypt0123456789abcdef");  // the header, then no valid ciphertext
    WriteFile(CachedBundle("paint.ab"), garbage);
    // This one deciphers correctly and fails one step later, when the contents are opened as a
    // bundle.
    WriteFile(CachedBundle("wheels.ab"), Encipher(Bytes("not a bundle at all")));
    Got hud, paint, wheels;
    m->Load("Assets/UI/Hud.entity", hud.Handler());
    m->Load("Assets/Materials/Paint.mat", paint.Handler());
    m->Load("Assets/Models/Wheels.entity", wheels.Handler());
    RunUntil([&] { return hud.called && paint.called && wheels.called; });
    // A damaged file still counts as completed: the record exists and is ready, but has neither
    // bundle nor main object. Handlers therefore cannot take a record as proof of content.
    for (auto* g : {&hud, &paint, &wheels}) {
        ASSERT_TRUE(g->record);
        EXPECT_TRUE(g->record->isReady());
        EXPECT_FALSE(g->record->bundle);
        EXPECT_FALSE(g->record->mainObject());
    }
    // The file and the settings it did not decipher with are named.
    EXPECT_TRUE(Logged("The bundle paint.ab: '" + CachedBundle("paint.ab").string() +
                       "' does not decipher with the settings encryp_key (the password), aes_key (the IV) and "
                       "aes_key_vec (the salt)"));
    EXPECT_FALSE(m->isCurrentLoading());
}

TEST_F(BundleFixture, LargeCachedFilesAreReadAMebibytePerFrame)
{
    // A bundle of about 2.5 MiB of text.
    std::string big(5u << 19, 'x');
    Ship({{"Assets/Big.bytes", "big.ab", {}, 1, TextBundle(big)}});
    auto m = ReadyManager();
    // This first load comes from the package and serves to fill the cache for the second one.
    Got first;
    m->Load("Assets/Big.bytes", first.Handler());
    RunUntil([&] { return first.called; });
    ASSERT_TRUE(first.record);
    first.record->Dispose();

    // A new manager has no loaded record to hand out, so it has to read the cached file.
    auto m2 = ReadyManager();
    Got got;
    m2->Load("Assets/Big.bytes", got.Handler());
    int frames = 0;
    // Counts frames by hand, since the number is what is being checked; the limit of 100 keeps a
    // load that does not finish from hanging the test.
    while (!got.called && frames < 100) {
        Frames(1);
        ++frames;
    }
    ASSERT_TRUE(got.called);
    EXPECT_GE(frames, 4);  // pass, 3 chunks, the frame after loading
    EXPECT_EQ(MainText(got.record).size(), big.size());
}

TEST_F(BundleFixture, AFailingHandlerDoesNotStopTheOthersOrTheBatch)
{
    Ship(Chain());
    auto m = ReadyManager();
    bool later = false;
    // Both handlers wait on one load, and the failing one is called first.
    m->Load("Assets/UI/Hud.entity", [](const AssetBundleInfoPtr&) { throw std::runtime_error("handler broke"); });
    m->Load("Assets/UI/Hud.entity", [&](const AssetBundleInfoPtr&) { later = true; });
    RunUntil([&] { return later; });
    EXPECT_TRUE(Logged("handler broke"));
    EXPECT_FALSE(m->isCurrentLoading());
}

TEST_F(BundleFixture, ProgressCountsTheBatchAndTheBatchEndSetsReadyTimes)
{
    Ship(Chain());
    auto m = ReadyManager();
    std::vector<std::pair<int, int>> seen;
    m->onProgress = [&](const AssetBundleLoadProgress& p) {
        seen.emplace_back(p.complete, p.total);
        EXPECT_TRUE(p.loader);
        EXPECT_EQ(p.percent, 0.0f);
    };
    Got a, b;
    m->Load("Assets/UI/Hud.entity", a.Handler());
    m->Load("Assets/Models/Wheels.entity", b.Handler());
    RunUntil([&] { return a.called && b.called; });
    // Dependencies report too; the requested two make up the total.
    ASSERT_FALSE(seen.empty());
    // Paint is loaded for wheels and reports progress too, but the total counts only the two
    // requests, so the last report is 2 of 2.
    EXPECT_EQ(seen.back(), std::make_pair(2, 2));
    const float end = engine::Time::time();
    // Ready times are set when the batch ends; 0.1 seconds allows for the few frames before the
    // test looks.
    EXPECT_NEAR(a.record->readyTime(), end, 0.1f);
    EXPECT_NEAR(b.record->readyTime(), end, 0.1f);
}

TEST_F(BundleFixture, ABundleIsNotSweptBeforeItsMinimumLifeAfterTheBatch)
{
    Ship(Chain());
    auto m = ReadyManager();
    m->CancelInvoke("CheckUnusedBundle");
    Got got;
    m->Load("Assets/UI/Hud.entity", got.Handler());
    RunUntil([&] { return got.called; });
    // Taken once the handler has run, so the limits of 4.9 and 5.05 seconds lie on either side of
    // the five-second minimum life.
    const float t = engine::Time::time();
    while (engine::Time::time() - t < 4.9f) engine::World::Instance().Step(0.05f);
    // Forcing lifts the wait for a running batch but not the minimum life, so the bundle stays.
    m->UnloadUnusedBundle(true);
    EXPECT_EQ(m->loadedCount(), 1u);
    while (engine::Time::time() - t <= 5.05f) engine::World::Instance().Step(0.05f);
    m->UnloadUnusedBundle(true);
    EXPECT_EQ(m->loadedCount(), 0u);
}

TEST_F(BundleFixture, TheSweepUnloadsAtMostThirtyAndNeverWhileABatchLoads)
{
    std::vector<BundleSpec> specs;
    for (int i = 0; i < 35; ++i) specs.push_back({"Assets/B" + std::to_string(i), "b" + std::to_string(i) + ".ab", {}});
    specs.push_back({"Assets/Late", "late.ab", {}});
    Ship(specs);
    auto m = ReadyManager();
    m->CancelInvoke("CheckUnusedBundle");
    int done = 0;
    for (int i = 0; i < 35; ++i) m->Load("Assets/B" + std::to_string(i), [&](const AssetBundleInfoPtr&) { ++done; });
    RunUntil([&] { return done == 35; });
    // Six seconds put all 35 past their minimum life, so only the running batch and the limit of
    // 30 can hold them back.
    Frames(6 * 30);
    // While a batch loads the sweep waits, unless forced.
    m->Load("Assets/Late", [](const AssetBundleInfoPtr&) {});
    m->UnloadUnusedBundle(false);
    // All 35 could be unloaded by now, yet the call does nothing because the batch with "late" is
    // still open.
    EXPECT_EQ(m->loadedCount(), 35u);
    RunUntil([&] { return !m->isCurrentLoading(); });
    m->UnloadUnusedBundle(false);
    EXPECT_EQ(m->loadedCount(), 6u);  // 30 of the 35; "late" has just become ready
    // The second call takes the five left over from the first and leaves "late", which is still
    // too young.
    m->UnloadUnusedBundle(false);
    EXPECT_EQ(m->loadedCount(), 1u);
}

TEST_F(BundleFixture, TheRepeatingSweepRunsEveryThreeSeconds)
{
    Ship(Chain());
    auto m = ReadyManager();
    EXPECT_TRUE(m->IsInvoking("CheckUnusedBundle"));
    Got got;
    m->Load("Assets/UI/Hud.entity", got.Handler());
    RunUntil([&] { return got.called; });
    auto user = engine::Entity::Create("user");
    // The hold is tied to the entity: it lasts while that entity lives, with no matching release
    // call.
    got.record->Retain(user);
    // Nine seconds cover several sweeps and go well past the minimum life, so only the user can be
    // keeping the bundle.
    Frames(9 * 30);
    EXPECT_EQ(m->loadedCount(), 1u);  // held by its user
    engine::Object::Destroy(user);
    // Four seconds are longer than the three-second interval, so at least one sweep falls after
    // the user is gone.
    Frames(4 * 30);
    EXPECT_EQ(m->loadedCount(), 0u);
}

TEST_F(BundleFixture, HashNamedBundlesAreFoundByKeyAndRemovedWhateverTheirUsers)
{
    const std::string key = "Assets/Roads/Sign A.entity";
    // The hash is taken over the lower-cased path with its slashes and space kept, not over the
    // dotted form that ConvertToABName makes.
    const std::string file = HashUtil::Get("assets/roads/sign a.entity") + ".ab";
    Ship({{key, file, {}}});
    auto m = ReadyManager();
    Got got;
    m->Load(key, got.Handler());
    RunUntil([&] { return got.called; });
    ASSERT_TRUE(got.record);
    // The key is lower-cased before hashing, so a different case finds the same record.
    EXPECT_EQ(m->GetBundleInfo("ASSETS/roads/Sign A.entity"), got.record);
    EXPECT_FALSE(m->GetBundleInfo("Assets/Other"));
    // A held record would survive the sweep; RemoveBundle disposes it all the same, so callers
    // have to know that nobody needs it.
    got.record->Retain();
    m->RemoveBundle(key);
    EXPECT_EQ(m->loadedCount(), 0u);
    EXPECT_TRUE(got.record->isDisposed());
}

TEST_F(BundleFixture, RemoveAllAbandonsLoadsInProgressAndDisposesEveryRecord)
{
    Ship(Chain());
    auto m = ReadyManager();
    Got hud;
    m->Load("Assets/UI/Hud.entity", hud.Handler());
    RunUntil([&] { return hud.called; });
    Got truck;
    m->Load("Assets/Models/Truck.entity", truck.Handler());
    Frames(1);  // started, not finished
    m->RemoveAll();
    EXPECT_TRUE(hud.record->isDisposed());
    EXPECT_EQ(m->loadedCount(), 0u);
    EXPECT_EQ(m->cachedLoaderCount(), 0u);
    // Load routines must be stopped too: one left running would go on with loaders the manager has
    // dropped.
    EXPECT_EQ(m->RunningRoutines(), 0u);
    // Two seconds in which an abandoned load could still call its handler.
    Frames(60);
    EXPECT_FALSE(truck.called);
}

TEST_F(BundleFixture, APartlyReadDependencyFileKeepsItsFirstRecords)
{
    auto dep = pipeline::DepFileWriter::Write(Records(Chain()), pipeline::DepForm::Text);
    std::string text(dep.begin(), dep.end());
    // Cuts the text where the wheels record starts, leaving the truck record whole, and adds a
    // wheels record whose type is "bad". Reading therefore fails in the second record with one
    // already stored.
    text = text.substr(0, text.find("Assets/Models/Wheels")) +
           "Assets/Models/Wheels.entity\r\nwheels.ab\r\nw\r\nh\r\nbad\r\n";
    // Each bundle carries the same text "c", which is what the truck's main object must show
    // below.
    for (auto& s : Chain()) package.AddAsset("AssetBundles/" + s.fullName, Encipher(TextBundle("c")));
    package.AddAsset("AssetBundles/dep.all", Bytes(text));
    package.Write(apk.string());
    auto m = ReadyManager();
    EXPECT_TRUE(Logged("Reading the dependency file failed"));
    ASSERT_TRUE(m->depInfoReader());
    EXPECT_EQ(m->depInfoReader()->size(), 1u);
    // The record read before the fault loads; its undescribed dependencies are misses.
    Got truck;
    m->Load("Assets/Models/Truck.entity", truck.Handler());
    RunUntil([&] { return truck.called; });
    // Missing dependencies do not fail the bundle that names them: its own file was read, so a
    // record is delivered.
    ASSERT_TRUE(truck.record);
    EXPECT_EQ(MainText(truck.record), "c");
}

TEST_F(BundleFixture, AndroidLoaderVariantLoadsTheDataDirectoryFileDirectly)
{
    struct AndroidManager : AssetBundleManager {
        // The manager makes its loaders through this virtual method, so overriding it swaps the
        // loader type and leaves batches and queueing as they are.
        std::shared_ptr<AssetBundleLoader> CreateLoader() override
        {
            return std::make_shared<AndroidAssetBundleLoader>();
        }
    };
    Ship(Chain());
    auto go = engine::Entity::Create("android");
    auto m = go->AddComponent<AndroidManager>().shared();
    bool ready = false;
    m->Init([&] { ready = true; });
    RunUntil([&] { return ready; });
    // Plain (not enciphered) bundle in the data directory's bundle folder.
    WriteFile(CachedBundle("paint.ab"), TextBundle("plain paint"));
    Got got;
    m->Load("Assets/Materials/Paint.mat", got.Handler());
    RunUntil([&] { return got.called; });
    ASSERT_TRUE(got.record);
    // The cached file exists, so the cached path reads it; decryption passes plain bytes.
    EXPECT_EQ(MainText(got.record), "plain paint");

    // Makes sure no file lies in the bundle folder. The package does carry hud.ab, so the empty
    // record below shows that this loader does not fall back to it.
    fs::remove(CachedBundle("hud.ab"));
    Got hud;
    m->Load("Assets/UI/Hud.entity", hud.Handler());
    RunUntil([&] { return hud.called; });
    ASSERT_TRUE(hud.record);  // no file: the variant completes with no bundle
    EXPECT_FALSE(hud.record->bundle);
}
