# Written by scripts/unity-groups: the files each batch of a batched build compiles together.
# A file in no batch compiles on its own.
set_source_files_properties(src/DevAdmin.cpp src/DevAuth.cpp src/DevCerts.cpp src/DevConsent.cpp src/DevDb.cpp src/DevDigest.cpp src/DevError.cpp src/DevFunctions.cpp src/DevImport.cpp src/DevJwt.cpp src/DevRest.cpp src/DevRpc.cpp src/DevSchema.cpp src/DevSeed.cpp src/DevSpreadsheet.cpp src/DevStorage.cpp PROPERTIES UNITY_GROUP b0)
set_source_files_properties(src/DevBackend.cpp src/DevTime.cpp src/DevValues.cpp tests/DevTestClient.cpp tests/tst_devbackend.cpp PROPERTIES UNITY_GROUP b1)
set_source_files_properties(src/DevSearch.cpp src/main.cpp PROPERTIES UNITY_GROUP b3)
