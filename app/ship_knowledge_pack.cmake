# Copies the knowledge pack's source folder (when there is one) into DESTINATION.
if(IS_DIRECTORY "${SOURCE}")
  file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}")
endif()
