<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>rnmap::CMainDialog</name>
    <message>
        <source>文字コード(&amp;K)</source>
        <translation>&amp;Code page</translation>
    </message>
    <message>
        <source>文字コード: %1</source>
        <translation>Code page: %1</translation>
    </message>
</context>
<context>
    <name>rnmap::CRenameApp</name>
    <message>
        <source>RNMAP95 ヘルプ</source>
        <translation>RNMAP95 Help</translation>
    </message>
</context>
<context>
    <name>rnmap::CReplaceDialog</name>
    <message>
        <source>文字コード: %1</source>
        <translation>Code page: %1</translation>
    </message>
    <message>
        <source>対象ディレクトリを開けません: %1</source>
        <translation>Cannot open the directory: %1</translation>
    </message>
    <message>
        <source>対象ディレクトリがシンボリックリンクです。ディレクトリそのものを指定してください</source>
        <translation>The directory is a symbolic link: give the directory itself</translation>
    </message>
    <message>
        <source>対象はディレクトリではありません</source>
        <translation>This is not a directory</translation>
    </message>
    <message>
        <source>検索中… 置き換える名前 %1 件 (調べた項目 %2)</source>
        <translation>Searching… %1 to replace (%2 looked at)</translation>
    </message>
    <message>
        <source>置き換え中… %1 / %2 件</source>
        <translation>Replacing… %1 of %2</translation>
    </message>
    <message>
        <source>検索中断: 置き換える名前 %1 件 (検索していない部分は含みません)</source>
        <translation>Search stopped: %1 to replace in the part searched</translation>
    </message>
    <message>
        <source>検索終了: 置き換える名前 %1 件</source>
        <translation>Search done: %1 to replace</translation>
    </message>
    <message>
        <source>置き換え中断: %1 / %2 件を処理、名前の変更 %3 件、残り %4 件</source>
        <translation>Replacement stopped: %1 of %2 done, %3 renamed, %4 left</translation>
    </message>
    <message>
        <source>置き換え終了: %1 / %2 件を処理、名前の変更 %3 件</source>
        <translation>Replacement done: %1 of %2 done, %3 renamed</translation>
    </message>
    <message>
        <source>、失敗 %1 件</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source>、警告 %1 件</source>
        <translation>, warnings: %1</translation>
    </message>
</context>
<context>
    <name>rnmap::CRestoreDialog</name>
    <message>
        <source>文字コード: %1</source>
        <translation>Code page: %1</translation>
    </message>
    <message>
        <source>復元中… %1 件を復元 (情報ファイル %2 個)</source>
        <translation>Restoring… %1 restored (record files read: %2)</translation>
    </message>
    <message>
        <source>復元中止: %1 件を復元</source>
        <translation>Restore stopped: %1 restored</translation>
    </message>
    <message>
        <source>復元終了: %1 件を復元</source>
        <translation>Restore done: %1 restored</translation>
    </message>
    <message>
        <source>、変更なし %1 件</source>
        <translation>, %1 unchanged</translation>
    </message>
    <message>
        <source>、失敗 %1 件</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source>、警告 %1 件</source>
        <translation>, warnings: %1</translation>
    </message>
    <message>
        <source>。残りは記録にあり、もう一度実行すると続きを復元します</source>
        <translation>. The rest is still recorded: run again to finish</translation>
    </message>
</context>
<context>
    <name>rnmap::CodePages</name>
    <message>
        <source>1 バイト (1252)</source>
        <translation>Single-byte (1252)</translation>
    </message>
</context>
<context>
    <name>rnmap::ResultListModel</name>
    <message>
        <source>警告: </source>
        <translation>Warning: </translation>
    </message>
    <message>
        <source>失敗: </source>
        <translation>Failed: </translation>
    </message>
</context>
<context>
    <name>rnmap::Templates</name>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報(RNMAP95) (&amp;A)...</source>
        <translation>&amp;About RNMAP95...</translation>
    </message>
    <message>
        <source>RNMAP95 Version 1.0</source>
        <translation>RNMAP95 Version 1.0</translation>
    </message>
    <message>
        <source>Copyright (C) 2026 RNMAP95 developers</source>
        <translation>Copyright (C) 2026 RNMAP95 developers</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>置き換え</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>復元</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>ファイル名を</source>
        <translation>File names</translation>
    </message>
    <message>
        <source>対象ディレクトリ</source>
        <translation>Directory</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>処理対象ファイル</source>
        <translation>Names to replace</translation>
    </message>
    <message>
        <source>長いファイル名</source>
        <translation>Long file names</translation>
    </message>
    <message>
        <source>2Byte文字の２文字目が問題になる場合</source>
        <translation>Double-byte names upper-casing would break</translation>
    </message>
    <message>
        <source>2Byte文字はすべて</source>
        <translation>Any double-byte character</translation>
    </message>
    <message>
        <source>ISO9660に適合しない場合</source>
        <translation>Names not valid in ISO 9660</translation>
    </message>
    <message>
        <source>下位ディレクトリも処理する</source>
        <translation>Include subdirectories</translation>
    </message>
    <message>
        <source>ディレクトリごとにカウンタを初期化</source>
        <translation>Number each directory from 1</translation>
    </message>
    <message>
        <source>変換結果ファイルをディレクトリごとに作る</source>
        <translation>One record file per directory</translation>
    </message>
    <message>
        <source>完全な名前を保持する</source>
        <translation>Keep the exact letter case</translation>
    </message>
    <message>
        <source>検索開始</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>置き換え開始</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>情報ファイルを削除する</source>
        <translation>Delete the record files</translation>
    </message>
    <message>
        <source>実行</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About RNMAP95</translation>
    </message>
    <message>
        <source>RNMAP95 - ファイル名の置き換え</source>
        <translation>RNMAP95 - File name replacement</translation>
    </message>
    <message>
        <source>名前の置き換え</source>
        <translation>Replace names</translation>
    </message>
    <message>
        <source>名前の復元</source>
        <translation>Restore names</translation>
    </message>
</context>
</TS>
