package flash.text
{
    import flash.display.InteractiveObject;

    /**
     * The player's class, declared with the members the example uses so that it can
     * be compiled; the player supplies the real one.
     */
    public class TextField extends InteractiveObject
    {
        public function get text():String
        {
            return null;
        }

        public function set text(value:String):void
        {
        }

        public function get multiline():Boolean
        {
            return false;
        }

        public function set multiline(value:Boolean):void
        {
        }

        public function get wordWrap():Boolean
        {
            return false;
        }

        public function set wordWrap(value:Boolean):void
        {
        }

        public function get defaultTextFormat():TextFormat
        {
            return null;
        }

        public function set defaultTextFormat(value:TextFormat):void
        {
        }
    }
}
