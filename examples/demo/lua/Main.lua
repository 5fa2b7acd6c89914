-- The scripts' entry: the host calls Main once the Lua state is up.
function Main()
    print("demo: Main")
end
