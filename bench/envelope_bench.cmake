find_package(LibXml2 REQUIRED)
find_package(pugixml REQUIRED)
target_link_libraries(envelope_bench PRIVATE LibXml2::LibXml2 pugixml::pugixml)
