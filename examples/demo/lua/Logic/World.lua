-- The streamed world: the level (Logic/Level) hands the objects to the tree, the tree asks for templates
-- by resource path, and each prop's bundle stays retained while one of its objects is shown.
World = {
    counts = { shown = 0, hidden = 0, templated = 0, bundlesLoaded = 0, bundlesReleased = 0, bundlesUnloaded = 0,
               bundlesMissing = 0 },
    bundles = {},  -- asset path -> { info, template, active, waiting }
}

local Manager = Tarvo.ABSystem.AssetBundleManager

local function entryOf(path)
    local e = World.bundles[path]
    if not e then
        e = { active = 0, waiting = {} }
        World.bundles[path] = e
    end
    return e
end

local function loaded(path, info)
    local e = entryOf(path)
    if info == nil or IsNull(info.mainObject) then
        World.counts.bundlesMissing = World.counts.bundlesMissing + 1
        e.waiting = {}
        return
    end
    World.counts.bundlesLoaded = World.counts.bundlesLoaded + 1
    info:Retain()
    info.onUnloaded = function() World.counts.bundlesUnloaded = World.counts.bundlesUnloaded + 1 end
    e.info, e.template = info, info.mainObject
    local waiting = e.waiting
    e.waiting = {}
    for _, w in ipairs(waiting) do
        w.obj:SetTemplate(e.template, w.parent)
        World.counts.templated = World.counts.templated + 1
    end
end

function World.Show(obj, parent)
    local path = "Assets/" .. obj.m_ResPath .. ".entity"
    local e = entryOf(path)
    if e.template then
        obj:SetTemplate(e.template, parent)
        World.counts.templated = World.counts.templated + 1
        return
    end
    table.insert(e.waiting, { obj = obj, parent = parent })
    if #e.waiting == 1 then
        Manager.Instance:Load(path, function(info) loaded(path, info) end)
    end
end

local function pathOf(obj)
    return obj.m_ResPath and ("Assets/" .. obj.m_ResPath .. ".entity") or nil
end

function World.OnShow(obj)
    World.counts.shown = World.counts.shown + 1
    local path = pathOf(obj)
    if path then entryOf(path).active = entryOf(path).active + 1 end
end

function World.OnHide(obj)
    World.counts.hidden = World.counts.hidden + 1
    local path = pathOf(obj)
    if not path then return end
    local e = entryOf(path)
    e.active = e.active - 1
    -- No object of this prop is shown: let the bundle go; the manager sweeps it once unused.
    if e.active <= 0 and e.info then
        e.info:Release()
        e.info, e.template = nil, nil
        World.counts.bundlesReleased = World.counts.bundlesReleased + 1
    end
end
