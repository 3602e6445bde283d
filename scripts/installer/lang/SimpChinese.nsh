; Simplified Chinese: the terms of NSIS's SimpChinese.nlf and MUI pages
; (安装程序, [安装(I)], 卸载, 你) and of Windows (文件夹, 快捷方式); full-width
; brackets around a variable inside Chinese text.
LangString WelcomeText ${LANG_SIMPCHINESE} "安装程序将把 ${PRODUCT_LABEL} 安装到以下文件夹，仅供你使用：$\r$\n$InstallFolderLabel$\r$\n$\r$\n同时会在桌面和“开始”菜单中添加 ${PRODUCT_LABEL} 的快捷方式。$\r$\n$\r$\n点击 [安装(I)] 继续。"
LangString StartProduct ${LANG_SIMPCHINESE} "运行 ${PRODUCT_LABEL}(&S)"
LangString NewerInstalled ${LANG_SIMPCHINESE} "已安装较新版本的 ${PRODUCT}（$0），而此版本为 ${VERSION}。$\r$\n要安装此版本，请先卸载 ${PRODUCT} $0。"
LangString NotInstalled ${LANG_SIMPCHINESE} "未能安装 ${PRODUCT}。"
LangString NotRemoved ${LANG_SIMPCHINESE} "未能卸载 ${PRODUCT}。"
LangString FolderNotCreated ${LANG_SIMPCHINESE} "无法创建文件夹 $INSTDIR。"
LangString FolderNotWritable ${LANG_SIMPCHINESE} "无法写入文件夹 $INSTDIR。"
LangString FilesNotWritten ${LANG_SIMPCHINESE} "无法将文件写入 $INSTDIR。磁盘是否已满？"
LangString InUse ${LANG_SIMPCHINESE} "无法替换或删除 $0。请关闭 ${PRODUCT} 后重试。"
LangString EntryNotWritten ${LANG_SIMPCHINESE} "无法写入 ${PRODUCT} 的卸载信息。"
LangString AlreadyRunning ${LANG_SIMPCHINESE} "${PRODUCT} 的另一个安装或卸载程序正在运行。请在其完成后重试。"
LangString ShortcutNotWritten ${LANG_SIMPCHINESE} "无法写入 $0；${PRODUCT} 下次启动时会重新写入。"
LangString NotDeleted ${LANG_SIMPCHINESE} "无法删除 $0。"
LangString InstalledElsewhere ${LANG_SIMPCHINESE} "${PRODUCT} 现已安装在 $0；其卸载信息保持不变。"
