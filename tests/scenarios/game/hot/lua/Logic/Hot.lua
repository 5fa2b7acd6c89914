-- A script the hot update brings: the package does not have it.
return { from = "the hot update" }
