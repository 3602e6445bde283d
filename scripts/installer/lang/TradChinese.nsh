; Traditional Chinese: the terms of NSIS's TradChinese.nlf (安裝程式, 「安裝(I)」,
; 解除安裝, 資料夾) and of Windows (捷徑, 無法); full-width brackets around a
; variable inside Chinese text.
LangString WelcomeText ${LANG_TRADCHINESE} "安裝程式會將 ${PRODUCT_LABEL} 安裝到以下資料夾，僅供您使用：$\r$\n$InstallFolderLabel$\r$\n$\r$\n同時也會在桌面和「開始」功能表中加入 ${PRODUCT_LABEL} 的捷徑。$\r$\n$\r$\n按「安裝(I)」繼續。"
LangString StartProduct ${LANG_TRADCHINESE} "執行 ${PRODUCT_LABEL}(&S)"
LangString NewerInstalled ${LANG_TRADCHINESE} "已安裝較新版本的 ${PRODUCT}（$0），而此版本為 ${VERSION}。$\r$\n若要安裝此版本，請先解除安裝 ${PRODUCT} $0。"
LangString NotInstalled ${LANG_TRADCHINESE} "無法安裝 ${PRODUCT}。"
LangString NotRemoved ${LANG_TRADCHINESE} "無法解除安裝 ${PRODUCT}。"
LangString FolderNotCreated ${LANG_TRADCHINESE} "無法建立資料夾 $INSTDIR。"
LangString FolderNotWritable ${LANG_TRADCHINESE} "無法寫入資料夾 $INSTDIR。"
LangString FilesNotWritten ${LANG_TRADCHINESE} "無法將檔案寫入 $INSTDIR。磁碟是否已滿？"
LangString InUse ${LANG_TRADCHINESE} "無法取代或刪除 $0。請關閉 ${PRODUCT} 後再試一次。"
LangString EntryNotWritten ${LANG_TRADCHINESE} "無法寫入 ${PRODUCT} 的解除安裝資訊。"
LangString AlreadyRunning ${LANG_TRADCHINESE} "${PRODUCT} 的另一個安裝或解除安裝作業正在進行。請在該作業完成後再試一次。"
LangString ShortcutNotWritten ${LANG_TRADCHINESE} "無法寫入 $0；${PRODUCT} 下次啟動時會重新寫入。"
LangString NotDeleted ${LANG_TRADCHINESE} "無法刪除 $0。"
LangString InstalledElsewhere ${LANG_TRADCHINESE} "${PRODUCT} 現已安裝在 $0；其解除安裝資訊保持不變。"
