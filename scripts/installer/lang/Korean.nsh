; Korean: the terms of NSIS's Korean.nlf ('설치' 버튼, 제거, 폴더) and of Windows
; (바로 가기, 바탕 화면); particles after a name as Windows writes them, 을(를)
; and 은(는).
LangString WelcomeText ${LANG_KOREAN} "설치 프로그램이 ${PRODUCT_LABEL}을(를) 현재 사용자 전용으로 다음 폴더에 설치합니다.$\r$\n$InstallFolderLabel$\r$\n$\r$\n또한 바탕 화면과 시작 메뉴에 ${PRODUCT_LABEL} 바로 가기를 추가합니다.$\r$\n$\r$\n계속하려면 '설치' 버튼을 눌러 주세요."
LangString StartProduct ${LANG_KOREAN} "${PRODUCT_LABEL} 실행(&S)"
LangString NewerInstalled ${LANG_KOREAN} "이 버전(${VERSION})보다 새로운 ${PRODUCT} $0 버전이 설치되어 있습니다.$\r$\n이 버전을 설치하려면 먼저 ${PRODUCT} $0 버전을 제거해 주세요."
LangString NotInstalled ${LANG_KOREAN} "${PRODUCT}을(를) 설치하지 못했습니다."
LangString NotRemoved ${LANG_KOREAN} "${PRODUCT}을(를) 제거하지 못했습니다."
LangString FolderNotCreated ${LANG_KOREAN} "$INSTDIR 폴더를 만들 수 없습니다."
LangString FolderNotWritable ${LANG_KOREAN} "$INSTDIR 폴더에 쓸 수 없습니다."
LangString FilesNotWritten ${LANG_KOREAN} "$INSTDIR 폴더에 파일을 쓸 수 없습니다. 드라이브가 가득 찼는지 확인해 주세요."
LangString InUse ${LANG_KOREAN} "$0 파일을 바꾸거나 삭제할 수 없습니다. ${PRODUCT}을(를) 종료한 후 다시 시도해 주세요."
LangString EntryNotWritten ${LANG_KOREAN} "${PRODUCT}의 제거 정보를 기록할 수 없습니다."
LangString AlreadyRunning ${LANG_KOREAN} "${PRODUCT}의 다른 설치 또는 제거 작업이 진행 중입니다. 작업이 끝난 후 다시 시도해 주세요."
LangString ShortcutNotWritten ${LANG_KOREAN} "$0 파일을 기록할 수 없습니다. 이 파일은 ${PRODUCT}의 다음 실행 시 다시 기록됩니다."
LangString NotDeleted ${LANG_KOREAN} "$0 파일을 삭제할 수 없습니다."
LangString InstalledElsewhere ${LANG_KOREAN} "${PRODUCT}은(는) 이제 $0 폴더에 설치되어 있습니다. 제거 정보는 그대로 유지됩니다."
