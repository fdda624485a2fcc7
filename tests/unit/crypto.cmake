# Signatures: minisign's formats, the check against the real tool's signatures, and the
# check of a signed document as the update check runs it.
zentrova_unit_test(minisign_test SOURCES unit/minisign_test.cpp
                   LIBS zentrova_crypto zentrova_test_support)
zentrova_unit_test(signed_document_test SOURCES unit/signed_document_test.cpp
                   LIBS zentrova_form zentrova_test_support)
