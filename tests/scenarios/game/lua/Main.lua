-- The scenario game's entry: the scenarios themselves are the test files, run once
-- "Game"."OnInitOK" has been called.
function Main()
    print("scenario: Main")
end
