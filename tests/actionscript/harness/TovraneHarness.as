package
{
    import org.nativelib.tovrane.CSIDL;
    import org.nativelib.tovrane.KnownFolder;
    import org.nativelib.tovrane.KnownFolderFlag;
    import org.nativelib.tovrane.Tovrane;

    /**
     * Drives the API class from the command line: its one argument is a JSON
     * array of steps, each an array naming a member of Tovrane and its arguments;
     * it prints a JSON array with each step's answer, or {"threw": message} where
     * a member threw. The steps ["CSIDL", NAME], ["KnownFolder", NAME] and
     * ["KnownFolderFlag", NAME] answer a constant of that class; ["getKnownFolder",
     * ID] calls it without flags, ["getKnownFolder", ID, FLAGS] with them.
     */
    public class TovraneHarness
    {
        public function TovraneHarness()
        {
            var answers:Array = [];
            for each (var step:Array in JSON.parse(process.argv[2]) as Array)
            {
                try
                {
                    answers.push(perform(step));
                }
                catch (error:Error)
                {
                    answers.push({threw: error.message});
                }
            }
            var out:Object = process["stdout"];
            out.write(JSON.stringify(answers));
        }

        private static function perform(step:Array):Object
        {
            switch (step[0])
            {
                case "isSupported":
                    return Tovrane.isSupported;
                case "unsupportedReason":
                    return Tovrane.unsupportedReason;
                case "getComputerName":
                    return Tovrane.getComputerName();
                case "getModuleFileName":
                    return Tovrane.getModuleFileName();
                case "getSpecialFolder":
                    return Tovrane.getSpecialFolder(step[1]);
                case "readRegString":
                    return Tovrane.readRegString(step[1], step[2]);
                case "getKnownFolder":
                    return step.length > 2 ? Tovrane.getKnownFolder(step[1], step[2]) : Tovrane.getKnownFolder(step[1]);
                case "dispose":
                    Tovrane.dispose();
                    return null;
                case "EXTENSION_ID":
                    return Tovrane.EXTENSION_ID;
                case "CSIDL":
                    return CSIDL[step[1]];
                case "KnownFolder":
                    return KnownFolder[step[1]];
                case "KnownFolderFlag":
                    return KnownFolderFlag[step[1]];
            }
            throw new Error("no such step: " + step[0]);
        }
    }
}
