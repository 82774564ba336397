find_package(LibXml2 REQUIRED)
target_link_libraries(xml_write_bench PRIVATE LibXml2::LibXml2)
