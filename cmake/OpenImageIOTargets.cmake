# OpenImageIO as the host-side libraries use it.
find_package(OpenImageIO CONFIG REQUIRED)

# Debian's OpenImageIO package names the OpenCV headers among its include
# folders although it does not need them; drop folders that are not there.
foreach(oiio_target OpenImageIO::OpenImageIO OpenImageIO::OpenImageIO_Util)
  if(TARGET ${oiio_target})
    get_target_property(oiio_includes ${oiio_target} INTERFACE_INCLUDE_DIRECTORIES)
    if(oiio_includes)
      set(oiio_existing)
      foreach(folder IN LISTS oiio_includes)
        if(EXISTS "${folder}" OR folder MATCHES "^\\$<")
          list(APPEND oiio_existing "${folder}")
        endif()
      endforeach()
      set_target_properties(${oiio_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${oiio_existing}")
    endif()
  endif()
endforeach()
